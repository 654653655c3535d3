/*
 * Brings text to Normalization Form C and prepares search input with the same step. The cheap
 * tests come first, so the conversion to UTF-16 is made only for valid UTF-8 that holds bytes
 * beyond ASCII.
 */
#include "lib/text_form.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

std::string text_nfc(std::string_view text) {
    std::string out(text);
    text_nfc_in_place(out);
    return out;
}

bool text_nfc_in_place(std::string& text) {
    // ASCII is already in every normal form, and most of what is stored is.
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc || !utf8_valid(text)) return false;
    const icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // quickCheck can also answer "maybe"; only a sure yes ends here, and the other answers are
    // settled by normalizing and comparing.
    if (nfc->quickCheck(wide, status) == UNORM_YES && U_SUCCESS(status)) return false;
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(wide, status);
    if (U_FAILURE(status) || composed == wide) return false;
    text.clear();
    composed.toUTF8String(text);
    return true;
}

Result<std::string> search_text_prepare(std::string_view text) {
    std::string out = utf8_trim(text);
    // Counted after trimming but before composing, so an "e" with a separate combining accent
    // counts as two characters. Exactly 1000 still passes.
    if (const size_t chars = utf8_length(out); chars > kSearchTextMaxChars)
        return fail(fmt::format("Teks pencarian terlalu panjang: {} karakter (paling banyak {})", chars,
                                kSearchTextMaxChars));
    text_nfc_in_place(out);
    return out;
}

}  // namespace tk
