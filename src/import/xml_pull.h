// A small pull reader for the XML the imports read (the archive descriptor,
// the own export format, per-entity files). It is lenient in exactly two
// ways: a document that ends while elements are still open (a truncated
// file) ends quietly, and entity references are left undecoded so each
// reader decides what an unknown one costs. Everything else that breaks the
// tag structure (an end tag that does not match, a tag that is not closed
// properly) is an error naming the line and column.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/xml_text.h"
#include "lib/error.h"

namespace tk {

enum class XmlEventKind { start, empty, end, text, cdata, eof };

struct XmlEvent {
    XmlEventKind kind = XmlEventKind::eof;
    std::string_view name;   // qualified name as written (tags only)
    std::string_view attrs;  // the raw attribute text of a start or empty tag
    std::string_view text;   // raw character data, or a CDATA section's body
};

class XmlPull {
public:
    explicit XmlPull(std::string_view doc);
    // The next event; an eof event at the end (also for a truncated tail).
    // Comments, processing instructions and the document type are skipped.
    Result<XmlEvent> next();
    // Elements still open: the stack of qualified names, outermost first.
    const std::vector<std::string_view>& open() const { return open_; }

private:
    Error syntax_error(size_t at, std::string what) const;
    std::string_view doc_;
    size_t pos_ = 0;
    std::vector<std::string_view> open_;
};

// Fails with "dokumen XML terpotong: elemen <{}> tidak ditutup" when the
// reader reached the end with elements still open (a file cut short), and
// with "berkas tidak memuat elemen XML" when it met no element at all.
Status xml_pull_finished(const XmlPull& reader, bool any_element);

struct XmlAttr {
    std::string_view name;  // qualified
    std::string_view raw;   // undecoded value
};
// The well-formed attributes of a tag in order; a malformed one is skipped.
std::vector<XmlAttr> xml_attrs(std::string_view attrs);
// The same into `out`, whose room is kept: a sheet asks this of every cell.
void xml_attrs_into(std::string_view attrs, std::vector<XmlAttr>& out);
// As xml_attr_text, over attributes split once.
std::string xml_attr_text_in(const std::vector<XmlAttr>& attrs, std::string_view local);
// The same into `out`, whose room is kept; false when absent.
bool xml_attr_text_into(const std::vector<XmlAttr>& attrs, std::string_view local, std::string& out);
// The decoded value of the first attribute with that local name; none when
// absent. A value that cannot be decoded reads as the empty text.
std::optional<std::string> xml_attr_find(std::string_view attrs, std::string_view local);
// The same, empty when absent.
std::string xml_attr_text(std::string_view attrs, std::string_view local);

}  // namespace tk
