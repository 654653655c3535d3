#include "import/xml_document.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "lib/unicode.h"

namespace tk {

namespace {

// The encoding named in `<?xml ... encoding="…"?>` at the very start; empty
// when there is none.
std::string declared_encoding(std::string_view doc) {
    if (!doc.starts_with("<?xml")) return {};
    const size_t end = doc.find("?>");
    const std::string_view decl = doc.substr(0, end);
    const size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    size_t i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    if (i >= decl.size() || decl[i] != '=') return {};
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    const char quote = decl[i];
    const size_t close = decl.find(quote, i + 1);
    if (close == std::string_view::npos) return {};
    return std::string(decl.substr(i + 1, close - i - 1));
}

size_t line_of(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// Bytes in a named encoding as UTF-8; none for a name ICU does not know.
std::optional<std::string> to_utf8(std::string_view bytes, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* probe = ucnv_open(charset.c_str(), &status);
    if (U_FAILURE(status) || !probe) return std::nullopt;
    ucnv_close(probe);
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), charset.c_str());
    std::string out;
    text.toUTF8String(out);
    return out;
}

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
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return {};
}

}  // namespace

Result<std::unique_ptr<pugi::xml_document>> xml_document_read(std::string_view bytes) {
    std::string text;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        text.assign(bytes.substr(3));
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        text = *to_utf8(bytes.substr(2), bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
    } else {
        const std::string named = declared_encoding(bytes);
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
    // declaration, comments and processing instructions are left out.
    const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_cdata;
    const pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!parsed) {
        size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(parsed.offset, 0)), text.size());
        if (parsed.status == pugi::status_no_document_element) return fail("berkas tidak memuat elemen XML");
        const pugi::xml_node root = root_element(*doc);
        // Run out of text with elements still open, no tag ending after the
        // fault: a file cut short.
        if (root && text.find('>', offset + 1) == std::string::npos)
            return fail(fmt::format("dokumen XML terpotong: elemen <{}> tidak ditutup", root.name()));
        std::string reason = reason_of(parsed.status);
        if (parsed.status == pugi::status_end_element_mismatch && offset >= 2 && text.compare(offset - 2, 2, "</") == 0) {
            const size_t name_end = text.find_first_of("> \t\r\n", offset);
            const std::string closing = text.substr(offset, name_end - offset);
            reason = fmt::format("tag penutup </{}> tidak cocok dengan tag pembukanya", closing);
            offset -= 2;
        }
        const size_t line_start = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
        const size_t column = line_start == std::string::npos ? offset + 1 : offset - line_start;
        return fail(fmt::format("XML tidak valid pada baris {} kolom {}: {}", line_of(text, offset), column, reason));
    }
    if (!doc->document_element()) return fail("berkas tidak memuat elemen XML");
    return doc;
}

}  // namespace tk
