/*
 * Decodes a byte buffer to UTF-8, parses it with pugixml and hands back either the whole tree or
 * one error message in Indonesian. Decoding comes first and the validity check second, so the
 * parser and the line and column arithmetic work on the same UTF-8 text. A parse failure is then
 * sorted from the most specific cause to the least: no element, text cut short, mismatched closing
 * tag, other fault. Only a tree that parsed is searched for entity declarations, and the caller
 * owns the document it receives.
 */
#include "import/xml_document.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "import/xml_text.h"
#include "lib/unicode.h"

namespace tk {

namespace {

size_t line_of(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// Bytes in a named encoding as UTF-8; none for a name ICU does not know.
std::optional<std::string> to_utf8(std::string_view bytes, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    // The converter is opened only to test the name, because the UnicodeString constructor below
    // has no error code to report an unknown charset with. An empty name would select ICU's
    // default converter, so the caller handles that case before calling.
    UConverter* probe = ucnv_open(charset.c_str(), &status);
    if (U_FAILURE(status) || !probe) return std::nullopt;
    ucnv_close(probe);
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), charset.c_str());
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The phrases complete the "XML tidak valid" message; the default keeps a status without its own
// phrase from leaving that message empty.
std::string reason_of(pugi::xml_parse_status status) {
    switch (status) {
        case pugi::status_end_element_mismatch: return "tag penutup tidak cocok dengan tag pembukanya";
        case pugi::status_unrecognized_tag: return "tag yang tidak dikenali";
        case pugi::status_bad_start_element: return "tag pembuka rusak";
        case pugi::status_bad_end_element: return "tag penutup rusak";
        case pugi::status_bad_attribute: return "atribut rusak";
        case pugi::status_bad_cdata: return "bagian CDATA rusak";
        case pugi::status_bad_comment: return "komentar rusak";
        case pugi::status_bad_pi: return "instruksi pemrosesan rusak";
        case pugi::status_bad_doctype: return "deklarasi DOCTYPE rusak";
        case pugi::status_bad_pcdata: return "teks rusak";
        case pugi::status_no_document_element: return "tidak ada elemen akar";
        default: return "struktur rusak";
    }
}

// The outermost element: open still when the text ran out.
pugi::xml_node root_element(const pugi::xml_document& doc) {
    // A DOCTYPE node can stand before the root, so the first child is not necessarily an element.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return {};
}

}  // namespace

Result<std::unique_ptr<pugi::xml_document>> xml_document_read(std::string_view bytes) {
    std::string text;
    // A byte-order mark outranks the XML declaration, which is not even looked at when a mark is
    // present. The mark itself is cut off, 3 bytes for UTF-8 and 2 for UTF-16, so it never becomes
    // part of the text.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        text.assign(bytes.substr(3));
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        text = *to_utf8(bytes.substr(2), bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
    } else {
        const std::string named = xml_declared_encoding(bytes);
        const std::string lower = ascii_lower(named);
        if (named.empty() || lower == "utf-8" || lower == "utf8") {
            text.assign(bytes);
        } else {
            auto converted = to_utf8(bytes, named);
            if (!converted) return fail(fmt::format("pengodean \"{}\" tidak dikenal", named));
            text = std::move(*converted);
        }
    }
    if (size_t bad = utf8_invalid_at(text); bad != std::string::npos)
        return fail(fmt::format("bukan teks UTF-8 yang sah pada baris {} (simpan berkas sebagai UTF-8, atau sebutkan "
                                "pengodeannya di deklarasi XML)",
                                line_of(text, bad)));

    auto doc = std::make_unique<pugi::xml_document>();
    // Entity references stay as written for the caller to decode; the
    // declaration, comments and processing instructions are left out. The
    // document type is kept only to be looked at.
    const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_cdata | pugi::parse_doctype;
    // The encoding is forced because a converted text may still declare its old one, such as
    // ISO-8859-1, and must not be decoded twice. load_buffer parses its own copy, which leaves
    // `text` unmodified for the error positions below.
    const pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!parsed) {
        size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(parsed.offset, 0)), text.size());
        if (parsed.status == pugi::status_no_document_element) return fail("berkas tidak memuat elemen XML");
        // pugixml keeps the nodes it built before the fault, so the root can be named even after a
        // failure. For "<a><b>" the parser runs out at the end, no '>' follows, and the message
        // names <a>.
        const pugi::xml_node root = root_element(*doc);
        // Run out of text with elements still open, no tag ending after the
        // fault: a file cut short.
        if (root && text.find('>', offset + 1) == std::string::npos)
            return fail(fmt::format("dokumen XML terpotong: elemen <{}> tidak ditutup", root.name()));
        std::string reason = reason_of(parsed.status);
        // Here the offset points at the closing tag's name. In "<a>\n<b></a>" it is 9, "</" stands
        // at 7, the name read is "a", and stepping back 2 makes the reported position the '<' at
        // 7.
        if (parsed.status == pugi::status_end_element_mismatch && offset >= 2 && text.compare(offset - 2, 2, "</") == 0) {
            const size_t name_end = text.find_first_of("> \t\r\n", offset);
            const std::string closing = text.substr(offset, name_end - offset);
            reason = fmt::format("tag penutup </{}> tidak cocok dengan tag pembukanya", closing);
            offset -= 2;
        }
        // Columns count from 1 in bytes of the UTF-8 text. With offset 7 and the newline at 3 the
        // column is 7 - 3 = 4; on the first line there is no newline to subtract, hence offset +
        // 1. Offset 0 is split off because offset - 1 would wrap around.
        const size_t line_start = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
        const size_t column = line_start == std::string::npos ? offset + 1 : offset - line_start;
        return fail(fmt::format("XML tidak valid pada baris {} kolom {}: {}", line_of(text, offset), column, reason));
    }
    if (!doc->document_element()) return fail("berkas tidak memuat elemen XML");
    // Entities a document declares for itself are never expanded, so their
    // references would come in as written; such a file is a forgery or a
    // bomb, and saying so beats importing "&name;" as a name.
    for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_doctype) continue;
        const std::string_view type = n.value();
        const size_t at = type.find("<!ENTITY");
        if (at == std::string_view::npos) continue;
        // The 8 skips "<!ENTITY" itself, and '%' is skipped too so that a parameter entity such as
        // `<!ENTITY % x "y">` is reported as "x". If nothing follows, the name stays empty and the
        // document is still refused.
        size_t name_at = type.find_first_not_of(" \t\r\n%", at + 8);
        const size_t name_end = type.find_first_of(" \t\r\n", name_at);
        const std::string name(name_at == std::string_view::npos ? std::string_view()
                                                                : type.substr(name_at, name_end - name_at));
        return fail(fmt::format("dokumen mendeklarasikan entitas sendiri (<!ENTITY {}>); entitas seperti itu tidak "
                                "dibaca, karena bisa membaca berkas lain atau membengkak tanpa batas",
                                name));
    }
    return doc;
}

}  // namespace tk
