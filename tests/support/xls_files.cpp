/*
 * Assembles XLS workbooks byte by byte, in BIFF8 or BIFF5, and stores them in an OLE compound
 * file. The cell builders return finished records as strings, which a caller joins into the
 * content of a sheet in a Book. stream() puts the workbook-wide records first, then each sheet's
 * content between an opening and an end record, and works out the sheet offsets on the way.
 * write() passes the result to compound_write(). Sheet content is copied in as given, without a
 * check.
 */
#include "support/xls_files.h"

#include <algorithm>

#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <unicode/unistr.h>

namespace tk::testing::xls {

namespace {

// Low byte first, as BIFF stores its integers: 0x0203 becomes the bytes 03 02.
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}
// The two-byte length counts the body without the four-byte header. A body must stay below 65536
// bytes, since nothing here splits it.
std::string rec(uint16_t type, const std::string& body) {
    std::string s;
    put16(s, type);
    put16(s, static_cast<uint16_t>(body.size()));
    return s + body;
}
std::string place(uint16_t row, uint16_t col, uint16_t xf) {
    std::string b;
    put16(b, row);
    put16(b, col);
    put16(b, xf);
    return b;
}

std::u16string utf16(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<size_t>(u.length()));
}
std::string in_code_page(const std::string& text, uint16_t code_page) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    const std::string name = fmt::format("windows-{}", code_page);
    // Four bytes for each UTF-16 unit leave room for the conversion; extract returns the real
    // length, and the buffer is cut to it.
    std::string out(static_cast<size_t>(u.length()) * 4 + 4, '\0');
    const int32_t n = u.extract(0, u.length(), out.data(), static_cast<uint32_t>(out.size()), name.c_str());
    out.resize(static_cast<size_t>(n));
    return out;
}
bool any_wide(std::u16string_view u) {
    // BIFF8 can store a character in one byte when its high byte is zero: é (U+00E9) stays narrow,
    // while a single € (U+20AC) makes the whole run wide.
    for (char16_t c : u)
        if (c > 0xFF) return true;
    return false;
}
void put_chars(std::string& s, std::u16string_view u, bool wide) {
    for (char16_t c : u) {
        if (wide) put16(s, c);
        else s.push_back(static_cast<char>(c));
    }
}
// A BIFF8 text with a two-byte count, or a BIFF5 one in the code page.
std::string text_body(const std::string& text, bool biff8, uint16_t code_page) {
    // The count means bytes after conversion in BIFF5, but UTF-16 units in BIFF8, where a
    // surrogate pair counts as two.
    std::string b;
    if (!biff8) {
        const std::string bytes = in_code_page(text, code_page);
        put16(b, static_cast<uint16_t>(bytes.size()));
        return b + bytes;
    }
    const std::u16string u = utf16(text);
    const bool wide = any_wide(u);
    put16(b, static_cast<uint16_t>(u.size()));
    b.push_back(wide ? 1 : 0);
    put_chars(b, u, wide);
    return b;
}
std::string value_special(uint8_t kind, uint8_t payload) {
    std::string v(8, '\0');
    v[0] = static_cast<char>(kind);
    v[2] = static_cast<char>(payload);
    // Two 0xFF bytes at the end mark the value as something other than a double; byte 0 then tells
    // its kind.
    v[6] = v[7] = '\xFF';
    return v;
}
std::string formula_of(uint16_t row, uint16_t col, uint16_t xf, const std::string& value) {
    return rec(0x0006, place(row, col, xf) + value + std::string(8, '\0'));  // flags, chain, empty expression
}

std::string bof(bool biff8, uint16_t kind) {
    std::string b;
    put16(b, biff8 ? 0x0600 : 0x0500);
    put16(b, kind);
    b += std::string(biff8 ? 12 : 4, '\0');
    return rec(0x0809, b);
}

// Shared texts in records of at most `piece` bytes: characters that do not
// fit go on in a continue record that gives their width again.
std::string shared_records(const std::vector<std::string>& texts, size_t piece) {
    std::vector<std::string> recs(1);
    put32(recs[0], static_cast<uint32_t>(texts.size()));
    put32(recs[0], static_cast<uint32_t>(texts.size()));
    for (const auto& t : texts) {
        const std::u16string u = utf16(t);
        // The count and the flag take three bytes and stay together in one record; the fourth is
        // for at least one byte of text.
        if (recs.back().size() + 4 > piece) recs.emplace_back();
        put16(recs.back(), static_cast<uint16_t>(u.size()));
        // The flag's place is kept because the width is known only after the characters that fit
        // have been chosen.
        size_t flag_at = recs.back().size();
        recs.back().push_back('\0');
        for (size_t i = 0; i < u.size();) {
            std::string& r = recs.back();
            const size_t room = piece - r.size();
            // With a piece of 20, the first text has 8 bytes of totals and 3 of its own before it,
            // so the room is 9. A narrow text of 12 characters puts 9 here and 3 in the next
            // record; a wide one puts 4 here and 8 there.
            std::u16string_view chunk = std::u16string_view(u).substr(i, room);
            bool wide = any_wide(chunk);
            if (wide) chunk = chunk.substr(0, room / 2);
            // A single spare byte cannot hold a wide character, so the text starts in a new
            // record, whose own flag is at index 0.
            if (chunk.empty()) {
                recs.emplace_back(1, '\0');
                flag_at = 0;
                continue;
            }
            r[flag_at] = wide ? 1 : 0;
            put_chars(r, chunk, wide);
            i += chunk.size();
            if (i < u.size()) {
                recs.emplace_back(1, '\0');
                flag_at = 0;
            }
        }
    }
    std::string out = rec(0x00FC, recs[0]);
    for (size_t i = 1; i < recs.size(); ++i) out += rec(0x003C, recs[i]);
    return out;
}

// Taking a void pointer lets one deleter serve both GsfOutput and GsfOutfile.
struct GObjectUnref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};

}  // namespace

std::string number(uint16_t row, uint16_t col, uint16_t xf, double value) {
    std::string v(8, '\0');
    std::memcpy(v.data(), &value, 8);
    return rec(0x0203, place(row, col, xf) + v);
}
// The value is the encoded RK bit pattern, written as given; no number is converted here.
std::string rk(uint16_t row, uint16_t col, uint16_t xf, uint32_t value) {
    std::string b = place(row, col, xf);
    put32(b, value);
    return rec(0x027E, b);
}
std::string mulrk(uint16_t row, uint16_t first_col, const std::vector<std::pair<uint16_t, uint32_t>>& cells) {
    std::string b;
    put16(b, row);
    put16(b, first_col);
    for (const auto& [xf, value] : cells) {
        put16(b, xf);
        put32(b, value);
    }
    // The record ends with its last column: three cells from column 2 give 4. At least one cell is
    // needed, or the last column would come before the first.
    put16(b, static_cast<uint16_t>(first_col + cells.size() - 1));
    return rec(0x00BD, b);
}
std::string label(uint16_t row, uint16_t col, const std::string& text, bool biff8, uint16_t code_page) {
    return rec(0x0204, place(row, col, 0) + text_body(text, biff8, code_page));
}
std::string label_sst(uint16_t row, uint16_t col, uint32_t index) {
    std::string b = place(row, col, 0);
    put32(b, index);
    return rec(0x00FD, b);
}
std::string boolean(uint16_t row, uint16_t col, bool value) {
    return rec(0x0205, place(row, col, 0) + std::string(1, value ? 1 : 0) + std::string(1, 0));
}
std::string error(uint16_t row, uint16_t col) {
    // Errors share the boolean's record type; the final byte, 1 here and 0 there, tells them
    // apart.
    return rec(0x0205, place(row, col, 0) + std::string("\x07\x01", 2));
}
std::string formula_number(uint16_t row, uint16_t col, uint16_t xf, double value) {
    std::string v(8, '\0');
    std::memcpy(v.data(), &value, 8);
    return formula_of(row, col, xf, v);
}
std::string formula_text(uint16_t row, uint16_t col, const std::string& text, bool biff8, uint16_t code_page,
                         size_t split) {
    const std::string f = formula_of(row, col, 0, value_special(0, 0));
    // The formula's own value only says that a text follows; the text itself comes in the record
    // after it. BIFF5 ignores the split.
    if (!biff8 || split == 0) return f + rec(0x0207, text_body(text, biff8, code_page));
    const std::u16string u = utf16(text);
    // The split counts UTF-16 units and must not pass the end of the text, or substr throws. The
    // first record gives the length of the whole text, but each half has its own width: "abc€"
    // split at 3 has a narrow head of 3 bytes and a wide tail of 2.
    const std::u16string_view head = std::u16string_view(u).substr(0, split), tail = std::u16string_view(u).substr(split);
    std::string first;
    put16(first, static_cast<uint16_t>(u.size()));
    first.push_back(any_wide(head) ? 1 : 0);
    put_chars(first, head, any_wide(head));
    std::string more(1, any_wide(tail) ? 1 : 0);
    put_chars(more, tail, any_wide(tail));
    return f + rec(0x0207, first) + rec(0x003C, more);
}

std::string stream(const Book& book) {
    std::string head = bof(book.biff8, 0x0005);
    // Only the record is added; the records after it are still written in plain form.
    if (book.password) head += rec(0x002F, std::string(54, '\x01'));
    {
        std::string b;
        put16(b, book.biff8 ? 1200 : book.code_page);
        head += rec(0x0042, b);
    }
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    head += rec(0x0022, std::string(book.epoch_1904 ? "\x01\x00" : "\x00\x00", 2));
    for (const auto& [id, code] : book.formats) {
        std::string b;
        put16(b, id);
        if (book.biff8) {
            b += text_body(code, true, 0);
        } else {
            b.push_back(static_cast<char>(code.size()));
            b += code;
        }
        head += rec(0x041E, b);
    }
    for (uint16_t format : book.xf_formats) {
        std::string b;
        put16(b, 0);
        put16(b, format);
        head += rec(0x00E0, b + std::string(book.biff8 ? 16 : 12, '\0'));
    }
    // The sheets' offsets are known once the globals' length is.
    auto sheet_entry = [&](uint32_t offset, const std::string& name) {
        std::string b;
        put32(b, offset);
        b += std::string(2, '\0');  // a visible worksheet
        if (book.biff8) {
            const std::u16string u = utf16(name);
            b.push_back(static_cast<char>(u.size()));
            b.push_back(any_wide(u) ? 1 : 0);
            put_chars(b, u, any_wide(u));
        } else {
            const std::string bytes = in_code_page(name, book.code_page);
            b.push_back(static_cast<char>(bytes.size()));
            b += bytes;
        }
        return rec(0x0085, b);
    };
    // The shared texts go after the sheet entries, so their length must be known before any sheet
    // offset can be.
    std::string tail = book.biff8 && !book.shared.empty() ? shared_records(book.shared, book.shared_piece) : "";
    tail += rec(0x000A, "");
    size_t globals = head.size() + tail.size();
    // An offset always takes four bytes, so an entry built with 0 is as long as the final one.
    for (const auto& s : book.sheets) globals += sheet_entry(0, s.first).size();
    std::vector<std::string> bodies;
    std::string entries;
    // Offsets count from the start of the stream. An empty BIFF8 sheet takes 24 bytes (20 to open,
    // 4 to end), so with 300 bytes of globals two such sheets start at 300 and 324.
    size_t at = globals;
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        const auto& [name, cells] = book.sheets[i];
        // Chart sheets are chosen by their position in book.sheets, not by name.
        const bool chart = std::find(book.chart_sheets.begin(), book.chart_sheets.end(), i) != book.chart_sheets.end();
        bodies.push_back(bof(book.biff8, chart ? 0x0020 : 0x0010) + cells + rec(0x000A, ""));
        entries += sheet_entry(static_cast<uint32_t>(at), name);
        at += bodies.back().size();
    }
    // This order must match the sums above, or the stored offsets would miss the sheets' opening
    // records.
    std::string out = head + entries + tail;
    for (const auto& b : bodies) out += b;
    return out;
}

void compound_write(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& streams) {
    GError* err = nullptr;
    std::unique_ptr<GsfOutput, GObjectUnref> out(gsf_output_stdio_new(file.c_str(), &err));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    // Declared after the file output, so the container is released first.
    std::unique_ptr<GsfOutfile, GObjectUnref> ole(gsf_outfile_msole_new(out.get()));
    for (const auto& [name, bytes] : streams) {
        std::unique_ptr<GsfOutput, GObjectUnref> child(gsf_outfile_new_child(ole.get(), name.c_str(), FALSE));
        gsf_output_write(child.get(), bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        // Each stream is closed before the next one is created and before the container closes.
        gsf_output_close(child.get());
    }
    // Closing the compound file closes the file under it.
    gsf_output_close(GSF_OUTPUT(ole.get()));
}

void write(const std::filesystem::path& file, const Book& book) {
    // Readers find the workbook by its stream name, which differs between BIFF8 and BIFF5.
    compound_write(file, {{book.biff8 ? "Workbook" : "Book", stream(book)}});
}

}  // namespace tk::testing::xls
