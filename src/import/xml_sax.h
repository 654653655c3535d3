// The imports' one door to libxml2: a document parsed in a single pass by
// the SAX2 push parser, fed a piece at a time, every element and text the
// piece holds told to a handler as the parser meets it. Nothing is built
// per node: a reader of large parts (sheets, shared texts, content.xml)
// keeps its own small state in the handler and hands out what a piece
// completed before it asks for the next piece.
//
// The parser honours the encoding the document declares (the handler gets
// UTF-8), gives CDATA as it stands and decodes the predefined entities and
// character references. It never loads a DTD, never reaches the network or
// the disk, and refuses a document that declares entities of its own
// before any of them is expanded: such a file is a forgery or a bomb.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

struct XmlSaxOptions {
    // Files written by hand or by other tools use the named references of
    // HTML ("&eacute;", "&nbsp;") without declaring them. With this set, a
    // text decodes them and keeps any other undeclared reference as
    // written; an attribute value holding one reads as empty. Without it
    // such a reference is a fault, as XML says.
    bool html_entities = false;
    // Lifts the parser's own bounds on one text, CDATA section or attribute
    // value (10 MB), for parts whose size the caller has bounded already.
    bool long_texts = false;
};

// The attributes of the element being started, in document order, without
// the namespace declarations; valid only during the handler's call.
class XmlSaxAttrs {
public:
    size_t size() const { return count_; }
    std::string_view local(size_t i) const;
    std::string_view prefix(size_t i) const;
    // The decoded value appended to `out`.
    void value_append(size_t i, std::string& out) const;
    // The first attribute with this local name (and prefix).
    std::optional<size_t> find(std::string_view local) const;
    std::optional<size_t> find(std::string_view prefix, std::string_view local) const;
    // The value of the first attribute with this local name into `out`;
    // false, with `out` empty, when there is none.
    bool get(std::string_view local, std::string& out) const;

private:
    friend class XmlSax;
    const unsigned char* const* items_ = nullptr;  // five pointers each, as libxml2 gives them
    size_t count_ = 0;
    bool html_entities_ = false;
};

class XmlSaxHandler {
public:
    // A self-closing element comes as a start and an end.
    virtual void start(std::string_view local, std::string_view prefix, const XmlSaxAttrs& attrs) = 0;
    virtual void end(std::string_view local, std::string_view prefix) = 0;
    // Characters of a text or a CDATA section; one run may come as several.
    virtual void text(std::string_view piece) = 0;

protected:
    ~XmlSaxHandler() = default;
};

// The next piece of a document, valid until the next call; empty at its end.
using XmlSaxSource = std::function<Result<std::string_view>()>;

class XmlSax {
public:
    // `doc` and `handler` must outlive the parser; `part` names the
    // document in its faults.
    XmlSax(std::string_view doc, std::string part, XmlSaxHandler& handler, XmlSaxOptions options = {});
    // The document pulled from `source` as the parser goes, never held
    // whole (a part inflated as it is parsed); a failure of the source ends
    // the parse with it. A fault is placed as in the whole document, but an
    // end tag cut between two pieces is placed where the parser stopped.
    XmlSax(XmlSaxSource source, std::string part, XmlSaxHandler& handler, XmlSaxOptions options = {});
    ~XmlSax();
    XmlSax(XmlSax&&) noexcept;
    XmlSax& operator=(XmlSax&&) noexcept;

    // Parses the next piece, the handler hearing of all it holds; false
    // when nothing was left to parse: the document has ended, or a fault
    // or the handler ended the parse before.
    bool feed();
    // What ended the parse early: a fault of the document, as
    // 'bagian "{part}" bukan XML yang sah' (no such outer text for an
    // empty `part`) caused by "dokumen XML terpotong: elemen <{}> tidak
    // ditutup", "berkas tidak memuat elemen XML", "dokumen mendeklarasikan
    // entitas sendiri (<!ENTITY {}>)…" or "XML tidak valid pada baris {}
    // kolom {}: {}"; or the failure the handler stopped with.
    const std::optional<Error>& fault() const;

    // From within the handler: ends the parse with the handler's own
    // failure, told as it stands; the first one stays.
    void stop(Error why);
    // From within the handler: ends the parse quietly, when the rest of the
    // document is of no interest.
    void finish();

    // During a start: whether the element was written as one tag (<a/>).
    bool self_closing() const;
    // During a start or an end: the elements around the element, so 0 for
    // the document's root.
    size_t depth() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tk
