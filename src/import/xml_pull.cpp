/*
 * Cuts an XML text into events, one for each call of next, and splits a tag's raw attribute text
 * on request. Names, attributes and text are views into the caller's document, which must outlive
 * them; only the functions that return or fill a string decode a value. The stack of open elements
 * checks that end tags match, and after the eof event xml_pull_finished uses it to tell a complete
 * document from a truncated one.
 */
#include "import/xml_pull.h"

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

namespace {

bool name_start(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool name_char(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

XmlPull::XmlPull(std::string_view doc) : doc_(doc) {
    // Skipped so that a leading byte order mark does not come out as a text event.
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (doc_.starts_with(kBom)) pos_ = kBom.size();
}

Error XmlPull::syntax_error(size_t at, std::string what) const {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < at && i < doc_.size(); ++i) {
        if (doc_[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return Error(fmt::format("XML tidak valid pada baris {} kolom {}: {}", line, col, what));
}

// Loops past skipped constructs until it has an event. The position and the stack change only once
// a construct is complete, so after an eof or an error a further call gives the same answer again.
Result<XmlEvent> XmlPull::next() {
    for (;;) {
        if (pos_ >= doc_.size()) return XmlEvent{};
        const size_t at = pos_;
        if (doc_[at] != '<') {
            size_t lt = doc_.find('<', at);
            if (lt == std::string_view::npos) lt = doc_.size();
            pos_ = lt;
            XmlEvent e;
            e.kind = XmlEventKind::text;
            e.text = doc_.substr(at, lt - at);
            return e;
        }
        std::string_view rest = doc_.substr(at);
        // A construct cut off by the end of the file ends the document: a
        // truncated file still gives what it held up to there.
        auto until = [&](std::string_view close, size_t from) -> std::optional<size_t> {
            // The search starts behind the opening mark, so the dashes of "<!-->" do not also
            // serve as its end.
            size_t end = doc_.find(close, at + from);
            if (end == std::string_view::npos) return std::nullopt;
            return end;
        };
        if (rest.starts_with("<!--")) {
            auto end = until("-->", 4);
            if (!end) return XmlEvent{};
            pos_ = *end + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            auto end = until("]]>", 9);
            if (!end) return XmlEvent{};
            pos_ = *end + 3;
            XmlEvent e;
            e.kind = XmlEventKind::cdata;
            e.text = doc_.substr(at + 9, *end - at - 9);
            return e;
        }
        if (rest.starts_with("<?")) {
            auto end = until("?>", 2);
            if (!end) return XmlEvent{};
            pos_ = *end + 2;
            continue;
        }
        if (rest.starts_with("<!")) {
            // A document type, with an internal subset in brackets.
            size_t i = at + 2;
            // A ">" ends the declaration only outside quotes and brackets, so those of the
            // declarations inside the internal subset are passed over.
            int depth = 0;
            char quote = 0;
            for (; i < doc_.size(); ++i) {
                char c = doc_[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    --depth;
                } else if (c == '>' && depth <= 0) {
                    break;
                }
            }
            if (i >= doc_.size()) return XmlEvent{};
            pos_ = i + 1;
            continue;
        }
        const bool closing = rest.starts_with("</");
        size_t i = at + (closing ? 2 : 1);
        if (i >= doc_.size()) return XmlEvent{};
        if (!name_start(static_cast<unsigned char>(doc_[i])))
            return fail(syntax_error(at, "nama tag tidak valid setelah \"<\""));
        const size_t name_at = i;
        while (i < doc_.size() && name_char(static_cast<unsigned char>(doc_[i]))) ++i;
        std::string_view name = doc_.substr(name_at, i - name_at);
        if (closing) {
            while (i < doc_.size() && space(doc_[i])) ++i;
            if (i >= doc_.size()) return XmlEvent{};
            if (doc_[i] != '>') return fail(syntax_error(i, fmt::format("tag penutup </{}> tidak ditutup", name)));
            // The empty stack is tested before back() is used. Names are compared as written,
            // prefix included, so "x:a" is not closed by "a".
            if (open_.empty()) return fail(syntax_error(at, fmt::format("tag penutup </{}> tanpa tag pembuka", name)));
            if (open_.back() != name)
                return fail(syntax_error(
                    at, fmt::format("tag penutup </{}> tidak cocok dengan tag pembuka <{}>", name, open_.back())));
            open_.pop_back();
            pos_ = i + 1;
            XmlEvent e;
            e.kind = XmlEventKind::end;
            e.name = name;
            return e;
        }
        if (i < doc_.size() && !space(doc_[i]) && doc_[i] != '/' && doc_[i] != '>')
            return fail(syntax_error(i, fmt::format("karakter tak terduga dalam tag <{}>", name)));
        const size_t attrs_at = i;
        // Tracks quotes so that a ">" inside a value does not end the tag. A "<" outside quotes
        // means the tag was never closed.
        char quote = 0;
        for (; i < doc_.size(); ++i) {
            char c = doc_[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                return fail(syntax_error(i, fmt::format("tag <{}> tidak ditutup", name)));
            } else if (c == '>') {
                break;
            }
        }
        if (i >= doc_.size()) return XmlEvent{};
        // For <a b="1"/> the ">" is at 9 and the attributes start at 2, so the length is 9 - 2 - 1
        // = 6, leaving out the slash.
        const bool empty = i > attrs_at && doc_[i - 1] == '/';
        XmlEvent e;
        e.kind = empty ? XmlEventKind::empty : XmlEventKind::start;
        e.name = name;
        e.attrs = doc_.substr(attrs_at, i - attrs_at - (empty ? 1 : 0));
        pos_ = i + 1;
        // An empty tag is not pushed and gets no end event; callers have to treat it as start and
        // end in one.
        if (!empty) open_.push_back(name);
        return e;
    }
}

// Meant for after the eof event, since next reports a truncated tail as a plain end. The caller
// keeps track of whether it met an element.
Status xml_pull_finished(const XmlPull& reader, bool any_element) {
    if (!reader.open().empty())
        return fail(fmt::format("dokumen XML terpotong: elemen <{}> tidak ditutup", reader.open().back()));
    if (!any_element) return fail("berkas tidak memuat elemen XML");
    return {};
}

std::vector<XmlAttr> xml_attrs(std::string_view s) {
    std::vector<XmlAttr> out;
    xml_attrs_into(s, out);
    return out;
}

// The results are views into s. Each malformed piece is stepped over and the scan goes on: in a=1
// b c="2" the unquoted a and the bare b are dropped, and c is kept.
void xml_attrs_into(std::string_view s, std::vector<XmlAttr>& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && space(s[i])) ++i;
        if (i >= s.size()) break;
        if (!name_start(static_cast<unsigned char>(s[i]))) {
            while (i < s.size() && !space(s[i])) ++i;  // skip the malformed piece
            continue;
        }
        size_t name_at = i;
        while (i < s.size() && name_char(static_cast<unsigned char>(s[i]))) ++i;
        std::string_view name = s.substr(name_at, i - name_at);
        size_t j = i;
        while (j < s.size() && space(s[j])) ++j;
        if (j >= s.size() || s[j] != '=') {
            i = j;
            continue;
        }
        ++j;
        while (j < s.size() && space(s[j])) ++j;
        if (j >= s.size() || (s[j] != '"' && s[j] != '\'')) {
            while (j < s.size() && !space(s[j])) ++j;
            i = j;
            continue;
        }
        char q = s[j];
        size_t end = s.find(q, j + 1);
        // A value whose quote never closes takes the rest of the text with it; attributes found
        // before it stay.
        if (end == std::string_view::npos) break;
        out.push_back({name, s.substr(j + 1, end - j - 1)});
        i = end + 1;
    }
}

namespace {

std::optional<std::string> xml_attr_find_in(const std::vector<XmlAttr>& attrs, std::string_view local) {
    for (const auto& a : attrs)
        if (xml_local(a.name) == local) return xml_unescape(a.raw).value_or("");
    return std::nullopt;
}

}  // namespace

std::string xml_attr_text_in(const std::vector<XmlAttr>& attrs, std::string_view local) {
    return xml_attr_find_in(attrs, local).value_or("");
}

// The first match decides. A value that cannot be decoded may have left part of itself in out,
// hence the second clear; the answer is still true, which sets it apart from an absent attribute.
bool xml_attr_text_into(const std::vector<XmlAttr>& attrs, std::string_view local, std::string& out) {
    out.clear();
    for (const auto& a : attrs) {
        if (xml_local(a.name) != local) continue;
        if (!xml_unescape_into(a.raw, out)) out.clear();
        return true;
    }
    return false;
}

// Splits the whole attribute text on each call. To read several attributes of one tag, split once
// with xml_attrs and use the forms that take the vector.
std::optional<std::string> xml_attr_find(std::string_view attrs, std::string_view local) {
    return xml_attr_find_in(xml_attrs(attrs), local);
}

std::string xml_attr_text(std::string_view attrs, std::string_view local) {
    return xml_attr_find(attrs, local).value_or("");
}

}  // namespace tk
