/*
 * Turns a file's bytes into UTF-8 block by block. The first two bytes settle the encoding for
 * good; from then on each block takes the UTF-8 or the UTF-16 path, and what it leaves unfinished
 * waits in carry_ (or in lead_, for half a surrogate pair) for the next one. finish has to follow
 * the last feed, since what still waits then comes out there. The answer may be a view into the
 * decoder's buffers or into the caller's own block, so it must be used or copied while both still
 * stand.
 */
#include "import/table_text.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "lib/unicode.h"

namespace tk {

namespace {

// The upper half of Windows-1252 as ICU maps it, looked up once: the stray
// bytes of a large mixed file may be many, and a converter per byte is slow.
const std::array<char32_t, 128>& windows_1252_upper() {
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> out{};
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char byte = static_cast<char>(b);
            icu::UnicodeString one(&byte, 1, "windows-1252");
            // U+FFFD fills in where ICU gives no text, so that each of the 128 bytes has an entry.
            out[b - 0x80] = one.isEmpty() ? U'\uFFFD' : static_cast<char32_t>(one.char32At(0));
        }
        return out;
    }();
    return table;
}

// The length of `text` without a last character that may go on in the next
// piece (its lead byte and the continuation bytes so far).
size_t complete_prefix(std::string_view text) {
    // Steps back over continuation bytes to the last lead byte and cuts there when fewer bytes are
    // present than it announces: in "a", E2, 82 the lead is found at k = 2 but wants 3, so the
    // answer is 1. Three continuation bytes in a row hold nothing back, as a four-byte character
    // would be complete by then.
    const size_t n = text.size();
    for (size_t k = 1; k <= 3 && k <= n; ++k) {
        const auto b = static_cast<unsigned char>(text[n - k]);
        if ((b & 0xC0) == 0x80) continue;
        const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return k < len ? n - k : n;
    }
    return n;
}

// Called on text already found valid, where a byte from 0x80 up is part of a multi-byte character.
bool any_high_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::string_view TableTextDecoder::utf8(std::string_view piece, bool last) {
    std::string joined;
    if (!carry_.empty()) {
        joined = std::move(carry_);
        joined.append(piece);
        piece = joined;
    }
    const size_t cut = last ? piece.size() : complete_prefix(piece);
    const std::string_view whole = piece.substr(0, cut);
    // Copied now, because piece may point into joined, which does not outlive this call.
    std::string held(piece.substr(cut));
    if (utf8_invalid_at(whole) == std::string_view::npos) {
        if (!multibyte_) multibyte_ = any_high_byte(whole);
        if (stray_ == 0) lines_ += static_cast<uint64_t>(std::count(whole.begin(), whole.end(), '\n'));
        carry_ = std::move(held);
        // Without a carry the caller's block is handed back uncopied. Otherwise whole points into
        // the local joined and has to move to out_ first.
        if (joined.empty()) return whole;
        out_.assign(whole);
        return out_;
    }
    out_.clear();
    out_.reserve(whole.size() + whole.size() / 8);
    const auto& upper = windows_1252_upper();
    const auto* s = reinterpret_cast<const uint8_t*>(whole.data());
    const auto n = static_cast<int32_t>(whole.size());
    int32_t valid_from = 0;
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c >= 0) {
            if (c >= 0x80) multibyte_ = true;
            else if (c == '\n' && stray_ == 0) ++lines_;
            continue;
        }
        // Only this one byte is foreign: what follows it is read afresh, so
        // a valid character right after a stray byte stays itself.
        out_.append(whole.data() + valid_from, static_cast<size_t>(at - valid_from));
        // Newlines stop being counted at the first stray byte, so lines_ + 1 is its line: two
        // newlines before it give 3.
        if (stray_++ == 0) stray_line_ = lines_ + 1;
        utf8_append(out_, upper[s[at] - 0x80]);
        // U8_NEXT may step over several bytes of a broken sequence; going back gives each byte its
        // own reading. E2 82 41 yields two Windows-1252 characters and then "A".
        i = at + 1;
        valid_from = i;
    }
    out_.append(whole.data() + valid_from, static_cast<size_t>(n - valid_from));
    carry_ = std::move(held);
    return out_;
}

std::string_view TableTextDecoder::utf16(std::string_view piece, bool last) {
    out_.clear();
    out_.reserve(piece.size() + piece.size() / 2);
    auto take = [&](char16_t unit) {
        // A lead not followed by its trail becomes U+FFFD, and the unit that came instead is still
        // handled below in its own right.
        if (lead_ != 0) {
            const char16_t lead = lead_;
            lead_ = 0;
            if (U16_IS_TRAIL(unit)) {
                utf8_append(out_, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(lead, unit)));
                return;
            }
            utf8_append(out_, U'\uFFFD');
        }
        if (U16_IS_LEAD(unit)) lead_ = unit;
        else if (U16_IS_TRAIL(unit)) utf8_append(out_, U'\uFFFD');
        else utf8_append(out_, unit);
    };
    const bool big = kind_ == Kind::utf16be;
    auto unit_of = [big](unsigned char a, unsigned char b) {
        return static_cast<char16_t>(big ? (a << 8) | b : (b << 8) | a);
    };
    size_t i = 0;
    // A block of odd length left half a code unit; pairing it with the first byte here keeps all
    // later pairs aligned. An empty block leaves it waiting.
    if (!carry_.empty() && !piece.empty()) {
        take(unit_of(static_cast<unsigned char>(carry_[0]), static_cast<unsigned char>(piece[0])));
        carry_.clear();
        i = 1;
    }
    for (; i + 1 < piece.size(); i += 2)
        take(unit_of(static_cast<unsigned char>(piece[i]), static_cast<unsigned char>(piece[i + 1])));
    if (i < piece.size()) carry_.assign(1, piece[i]);
    if (last) {
        // A lone lead surrogate or half a code unit at the end is damage.
        if (lead_ != 0 || !carry_.empty()) utf8_append(out_, U'\uFFFD');
        lead_ = 0;
        carry_.clear();
    }
    return out_;
}

std::string_view TableTextDecoder::decided(std::string_view piece, bool last) {
    return kind_ == Kind::utf8 ? utf8(piece, last) : utf16(piece, last);
}

std::string_view TableTextDecoder::feed(std::string_view piece) {
    if (kind_ != Kind::undecided) {
        head_.clear();
        return decided(piece, false);
    }
    head_.append(piece);
    // One byte cannot show a byte-order mark, so nothing comes out until there are two.
    if (head_.size() < 2) return {};
    if (head_.starts_with("\xFF\xFE")) kind_ = Kind::utf16le;
    else if (head_.starts_with("\xFE\xFF")) kind_ = Kind::utf16be;
    else kind_ = Kind::utf8;
    // head_ stays until the next call: the answer may point into it.
    return decided(std::string_view(head_).substr(kind_ == Kind::utf8 ? 0 : 2), false);
}

std::string_view TableTextDecoder::finish() {
    if (kind_ == Kind::undecided) {
        // At most one byte has arrived, too few for a byte-order mark.
        kind_ = Kind::utf8;
        return utf8(head_, true);
    }
    head_.clear();
    return decided({}, true);
}

std::string table_text_decode(std::string_view bytes) {
    TableTextDecoder decoder;
    // Copied before finish runs, which may overwrite the buffer this answer points into.
    std::string out(decoder.feed(bytes));
    out.append(decoder.finish());
    return out;
}

std::string mixed_encoding_notice(uint64_t stray_bytes, uint64_t first_line) {
    return fmt::format("Berkas ini mencampur dua pengodean: teksnya UTF-8, tetapi {} byte (yang pertama di baris {}) "
                       "bukan UTF-8 dan dibaca sebagai Windows-1252. Periksa huruf beraksen di baris itu sebelum "
                       "mengimpor, atau simpan ulang berkasnya sebagai UTF-8.",
                       stray_bytes, first_line);
}

}  // namespace tk
