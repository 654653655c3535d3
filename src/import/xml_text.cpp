/*
 * Turns raw XML text into plain UTF-8 and takes apart two small pieces of XML syntax, the
 * declaration's encoding and a prefixed name, without building a tree. Decoding has two levels: a
 * strict walk that accepts XML's own references and gives up at the first other one, and a lenient
 * one that tries the strict walk first and hands the whole run to the HTML parser when it fails.
 * No state is kept between calls.
 */
#include "import/xml_text.h"

#include <cstdint>
#include <vector>

#include <gumbo.h>

#include "lib/unicode.h"

namespace tk {

std::string xml_declared_encoding(std::string_view doc) {
    if (!doc.starts_with("<?xml")) return {};
    const size_t end = doc.find("?>");
    // Without a closing "?>" the end is npos, and substr then takes the whole document as the
    // declaration.
    const std::string_view decl = doc.substr(0, end);
    const size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    // Skips the eight letters of "encoding"; blanks may stand on either side of the "=" that must
    // follow.
    size_t i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    if (i >= decl.size() || decl[i] != '=') return {};
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    const char quote = decl[i];
    const size_t close = decl.find(quote, i + 1);
    if (close == std::string_view::npos) return {};
    return std::string(decl.substr(i + 1, close - i - 1));
}

std::string_view xml_local(std::string_view qualified) {
    size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

namespace {

// The text with its references decoded, appended to `out`; false where a
// reference is none XML knows.
bool unescape_walk(std::string_view raw, std::string& out) {
    // Checked once for the whole run, so the copies below can cut at "&" and ";" without looking
    // at multi-byte characters.
    if (!utf8_valid(raw)) return false;
    for (size_t i = 0;;) {
        const size_t amp = raw.find('&', i);
        out.append(raw.substr(i, amp == std::string_view::npos ? amp : amp - i));
        if (amp == std::string_view::npos) return true;
        const size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos) return false;
        std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
        char plain = 0;
        if (ref == "amp") plain = '&';
        else if (ref == "lt") plain = '<';
        else if (ref == "gt") plain = '>';
        else if (ref == "quot") plain = '"';
        else if (ref == "apos") plain = '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            // Only a small "x" marks hexadecimal, as XML has it; "&#X41;" falls to the decimal
            // branch and fails at the "X".
            const bool hex = ref[1] == 'x';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            // Eight digits keep the sum within 32 bits: the largest hexadecimal value is
            // 0xFFFFFFFF and the largest decimal one 99999999. Without the bound a long number
            // could wrap round to a valid character.
            if (digits.empty() || digits.size() > 8) return false;
            uint32_t cp = 0;
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else return false;
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            }
            // Zero, surrogates and values past the last code point are not characters XML can
            // hold. For example "&#xE9;" gives 14 * 16 + 9 = 233 and passes, while "&#xD800;"
            // fails.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            utf8_append(out, static_cast<char32_t>(cp));
        } else {
            return false;
        }
        // Still zero after a numeric reference, whose character has already been appended.
        if (plain) out.push_back(plain);
        i = semi + 1;
    }
}

}  // namespace

std::optional<std::string> xml_unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    // On failure `out` holds the text up to the bad reference; it is dropped, so callers get the
    // whole text or none.
    if (!unescape_walk(raw, out)) return std::nullopt;
    return out;
}

std::optional<std::string> xml_text_decode(std::string_view raw) {
    if (auto plain = xml_unescape(raw)) return plain;
    // The strict walk fails alike for bad UTF-8 and for an unknown reference; only the second may
    // go on to the HTML parser.
    if (!utf8_valid(raw)) return std::nullopt;
    // A text run holds no "<", so the HTML parser sees only text and
    // decodes its references; it also decodes a bare "&" as itself, which
    // is what such a file means by it.
    std::string html = "<body>" + std::string(raw);
    // The body tag in front puts the parser into body content at once, where leading blanks are
    // kept as text; before a body they would be dropped.
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::string text;
    std::vector<const GumboNode*> todo{out->root};
    while (!todo.empty()) {
        const GumboNode* n = todo.back();
        todo.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE) {
            text += n->v.text.text;
        } else if (n->type == GUMBO_NODE_ELEMENT) {
            const GumboVector& kids = n->v.element.children;
            // Pushed last to first, so the first child is popped first and the text comes out in
            // document order.
            for (unsigned i = kids.length; i-- > 0;) todo.push_back(static_cast<const GumboNode*>(kids.data[i]));
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return text;
}

}  // namespace tk
