// XML read as a stream of nodes through libxml2's SAX2 push parser, for the
// imports' own XML files (the archive descriptor, per-entity files): the
// document is fed in pieces and what a piece holds is handed out one node
// at a time, so a large file never becomes a tree.
//
// The reader honours the encoding the document declares, gives CDATA as it
// stands and decodes the predefined entities and character references. It
// never loads a DTD, never reaches the network or the disk, and refuses a
// document that declares entities of its own before any of them is
// expanded: such a file is a forgery or a bomb.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

// A self-closing element comes as a start and an end.
enum class XmlNode { start, end, text, eof };

struct XmlStreamAttr {
    std::string_view prefix, local, value;  // value decoded
};

struct XmlStreamOptions {
    // Files written by hand or by other tools use the named references of
    // HTML ("&eacute;", "&nbsp;") without declaring them. With this set, a
    // text decodes them and keeps any other undeclared reference as
    // written; an attribute value holding one reads as empty. Without it
    // such a reference is a fault, as XML says.
    bool html_entities = false;
};

class XmlStream {
public:
    // `doc` must outlive the stream; `part` names it in failures.
    XmlStream(std::string_view doc, std::string part, XmlStreamOptions options = {});
    ~XmlStream();
    XmlStream(XmlStream&&) noexcept;
    XmlStream& operator=(XmlStream&&) noexcept;

    // The next node; eof once the document has ended well-formed. Every
    // fault fails, after the nodes before it: 'bagian "{part}" bukan XML yang
    // sah' (no such outer text for an empty `part`) caused by "dokumen XML
    // terpotong: elemen <{}> tidak ditutup", "berkas tidak memuat elemen
    // XML", "dokumen mendeklarasikan entitas sendiri (<!ENTITY {}>)…" or
    // "XML tidak valid pada baris {} kolom {}: {}".
    Result<XmlNode> next();

    // The element of a start or end node, by local name and prefix.
    std::string_view local() const;
    std::string_view prefix() const;
    // Whether a start node was written as one tag (<a/>).
    bool self_closing() const;
    // The attributes of a start node in document order; namespace
    // declarations are not among them.
    std::span<const XmlStreamAttr> attrs() const;
    // The value of its first attribute with this local name.
    std::optional<std::string_view> attr(std::string_view local) const;
    // The characters of a text node; one run of text may come as several.
    std::string_view text() const;

    // What is held for the current node stays valid until the next call.
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tk
