/*
 * Decodes bytes to UTF-8 through an ICU converter that keeps its state between calls. Each piece
 * becomes UTF-16 in a temporary buffer and is then appended to the caller's string, while a
 * running line number is kept for the error text. After the last feed, finish must be called: it
 * flushes the converter, which is when a character left incomplete comes to light.
 */
#include "lib/text_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <vector>

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

bool encoding_is_utf8(std::string_view name) {
    const std::string n = ascii_lower(name);
    return n.empty() || n == "utf-8" || n == "utf8";
}

void TextDecoder::Closer::operator()(UConverter* c) const { ucnv_close(c); }

Result<TextDecoder> TextDecoder::open(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string n(name);
    UConverter* conv = ucnv_open(n.c_str(), &status);
    if (U_FAILURE(status) || !conv) return fail(fmt::format("pengodean {} tidak dikenal", n));
    // A byte that is no character stops the reading: a replacement would
    // change the text without a word.
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    TextDecoder d;
    d.conv_.reset(conv);
    d.name_ = n;
    return d;
}

Status TextDecoder::convert(std::string_view bytes, bool flush, std::string& out) {
    // Every byte gives at most two UTF-16 units here, so the target never
    // runs over and no character is cut between two calls' output.
    std::vector<UChar> units(bytes.size() * 2 + 16);
    const char* src = bytes.data();
    UChar* target = units.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(conv_.get(), &target, units.data() + units.size(), &src, bytes.data() + bytes.size(), nullptr, flush,
                   &status);
    const auto produced = static_cast<int32_t>(target - units.data());
    if (produced > 0) {
        int32_t need = 0;
        UErrorCode s = U_ZERO_ERROR;
        // This first pass has no room to write and only measures: ICU sets need and reports an
        // overflow, which is expected, so the status is reset before the second pass writes.
        u_strToUTF8WithSub(nullptr, 0, &need, units.data(), produced, 0xFFFD, nullptr, &s);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(need));
        s = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data() + at, need, &need, units.data(), produced, 0xFFFD, nullptr, &s);
        for (size_t i = at; i < out.size(); ++i) lines_ += out[i] == '\n';
    }
    if (U_FAILURE(status)) {
        if (flush && status == U_TRUNCATED_CHAR_FOUND)
            return fail(fmt::format("teks {} berakhir di tengah karakter", name_));
        return fail(fmt::format("baris {} bukan teks {} yang sah", lines_, name_));
    }
    return {};
}

Status TextDecoder::feed(std::string_view bytes, std::string& out) { return convert(bytes, false, out); }

Status TextDecoder::finish(std::string& out) { return convert({}, true, out); }

}  // namespace tk
