#include "import/xml_stream.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include "import/xml_text.h"

namespace tk {

namespace {

// Large enough that the parser's own cost per piece vanishes, small enough
// that the nodes of one piece are a few hundred kilobytes.
constexpr size_t kPiece = 64 * 1024;

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The parser's reason in the user's language; libxml2's own texts are
// English and name its internals.
std::string reason_of(const xmlError& e, std::string_view opener) {
    const std::string s1(view(reinterpret_cast<const xmlChar*>(e.str1)));
    const std::string s2(view(reinterpret_cast<const xmlChar*>(e.str2)));
    switch (e.code) {
        case XML_ERR_TAG_NAME_MISMATCH:
            return fmt::format("tag penutup </{}> tidak cocok dengan tag pembuka <{}>", s2,
                               opener.empty() ? s1 : std::string(opener));
        case XML_ERR_TAG_NOT_FINISHED: return fmt::format("elemen <{}> tidak ditutup", s1);
        case XML_ERR_DOCUMENT_END: return "ada isi setelah elemen akar";
        case XML_ERR_UNDECLARED_ENTITY:
        case XML_WAR_UNDECLARED_ENTITY: return fmt::format("entitas &{}; tidak dikenal", s1);
        case XML_ERR_ENTITYREF_SEMICOL_MISSING: return "rujukan entitas tidak diakhiri \";\"";
        case XML_ERR_NAME_REQUIRED: return "nama tag atau entitas tidak valid";
        case XML_ERR_INVALID_HEX_CHARREF:
        case XML_ERR_INVALID_DEC_CHARREF:
        case XML_ERR_INVALID_CHARREF: return "rujukan karakter tidak sah";
        case XML_ERR_INVALID_CHAR:
        case XML_ERR_INVALID_ENCODING: return "teks bukan UTF-8 yang sah atau memuat karakter yang tidak diizinkan";
        case XML_ERR_UNSUPPORTED_ENCODING: return fmt::format("pengodean \"{}\" tidak dikenal", s1);
        case XML_ERR_LT_IN_ATTRIBUTE:
        case XML_ERR_ATTRIBUTE_NOT_STARTED:
        case XML_ERR_ATTRIBUTE_NOT_FINISHED:
        case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
        case XML_ERR_LITERAL_NOT_STARTED:
        case XML_ERR_LITERAL_NOT_FINISHED: return "atribut rusak";
        case XML_ERR_ATTRIBUTE_REDEFINED: return fmt::format("atribut {} ditulis dua kali", s1);
        case XML_ERR_GT_REQUIRED: return "tag tidak ditutup dengan \">\"";
        case XML_ERR_LTSLASH_REQUIRED: return "tag penutup tidak ada";
        case XML_ERR_CDATA_NOT_FINISHED: return "bagian CDATA tidak ditutup";
        case XML_ERR_COMMENT_NOT_FINISHED: return "komentar tidak ditutup";
        case XML_ERR_PI_NOT_FINISHED:
        case XML_ERR_PI_NOT_STARTED: return "instruksi pemrosesan rusak";
        case XML_ERR_RESERVED_XML_NAME: return "deklarasi XML tidak di awal berkas";
        case XML_ERR_DOCTYPE_NOT_FINISHED: return "deklarasi DOCTYPE rusak";
        default: return fmt::format("struktur XML rusak (kode {})", e.code);
    }
}

void parser_init() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// An entity the parser is handed for an undeclared reference.
struct Reference {
    std::string name, content;
    xmlEntity entity{};
};

// What an attribute value holds where a reference went undecoded: a control
// character, which XML 1.0 allows in no value, written or referenced.
constexpr char kUndecoded = '\x01';

}  // namespace

struct XmlStream::Impl {
    // A node as the parser reported it; its texts live in `arena`.
    struct Span {
        size_t at = 0, size = 0;
    };
    struct Node {
        XmlNode kind = XmlNode::eof;
        Span local, prefix, text;
        size_t attr_begin = 0, attr_end = 0;
        bool self_closing = false;
    };
    struct Attr {
        Span prefix, local, value;
    };

    std::string_view doc;
    std::string part;
    XmlStreamOptions options;
    // The references of HTML as the parser takes them, by name; in text
    // and in attribute values they read differently.
    std::map<std::string, std::unique_ptr<Reference>, std::less<>> text_refs, attr_refs;
    xmlSAXHandler sax{};
    xmlParserCtxtPtr ctxt = nullptr;
    size_t fed = 0;
    bool terminated = false, any_element = false;

    // The nodes of the piece being handed out.
    std::string arena;
    std::vector<Node> nodes;
    std::vector<Attr> node_attrs;
    size_t next_node = 0;
    Node current;
    std::vector<XmlStreamAttr> current_attrs;

    // Elements open as far as the parser has read, qualified names.
    std::vector<std::string> open;
    size_t depth = 0;

    std::optional<Error> fault;

    Impl(std::string_view d, std::string p, XmlStreamOptions o) : doc(d), part(std::move(p)), options(o) {
        parser_init();
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &Impl::on_start;
        sax.endElementNs = &Impl::on_end;
        sax.characters = &Impl::on_text;
        sax.ignorableWhitespace = &Impl::on_text;
        sax.cdataBlock = &Impl::on_text;
        sax.entityDecl = &Impl::on_entity;
        sax.unparsedEntityDecl = &Impl::on_unparsed_entity;
        if (options.html_entities) sax.getEntity = &Impl::on_get_entity;
        sax.serror = &Impl::on_error;
        // The first bytes tell the parser the encoding family.
        const size_t head = std::min<size_t>(doc.size(), 4);
        ctxt = xmlCreatePushParserCtxt(&sax, this, doc.data(), static_cast<int>(head), nullptr);
        fed = head;
        if (!ctxt) {
            fault = wrapped("pengurai XML tidak bisa dibuat");
            return;
        }
        // No network, no DTD loaded, entities left to on_entity's refusal;
        // the parser's own bounds on names and texts stay in force.
        xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING);
    }

    ~Impl() {
        if (!ctxt) return;
        // A document type declaration makes the parser build a document to
        // hang it on, which it leaves to its caller.
        if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
        xmlFreeParserCtxt(ctxt);
    }

    Error wrapped(std::string reason) const {
        if (part.empty()) return Error(std::move(reason));
        return Error(fmt::format("bagian \"{}\" bukan XML yang sah", part)).caused_by(std::move(reason));
    }

    Span put(std::string_view s) {
        Span out{arena.size(), s.size()};
        arena.append(s);
        return out;
    }
    Span put(const xmlChar* s) { return put(view(s)); }
    // An attribute value: without entity substitution the parser writes
    // every "&" it decoded (from "&amp;" or "&#38;") as "&#38;", and a
    // well-formed value holds no other "&".
    Span put_value(std::string_view v) {
        Span out{arena.size(), 0};
        for (size_t i = 0;;) {
            const size_t amp = v.find("&#38;", i);
            arena.append(v.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
            if (amp == std::string_view::npos) break;
            arena.push_back('&');
            i = amp + 5;
        }
        out.size = arena.size() - out.at;
        return out;
    }
    std::string_view at(Span s) const { return std::string_view(arena).substr(s.at, s.size); }

    static Impl& of(void* ctx) { return *static_cast<Impl*>(ctx); }

    static void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                         int nb_attributes, int, const xmlChar** attributes) {
        Impl& s = of(ctx);
        s.any_element = true;
        Node n;
        n.kind = XmlNode::start;
        n.local = s.put(local);
        n.prefix = s.put(prefix);
        n.attr_begin = s.node_attrs.size();
        // The parser reports the element before it steps over the "/>" or
        // ">" that ends its tag.
        n.self_closing = s.ctxt && s.ctxt->input && s.ctxt->input->cur && s.ctxt->input->cur[0] == '/';
        for (int i = 0; i < nb_attributes; ++i) {
            const xmlChar** a = attributes + 5 * i;  // local, prefix, URI, value, value end
            Attr attr;
            attr.local = s.put(a[0]);
            attr.prefix = s.put(a[1]);
            std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
            if (s.options.html_entities && value.find(kUndecoded) != std::string_view::npos) value = {};
            attr.value = s.put_value(value);
            s.node_attrs.push_back(attr);
        }
        n.attr_end = s.node_attrs.size();
        s.nodes.push_back(n);
        if (s.depth == s.open.size()) s.open.emplace_back();
        std::string& name = s.open[s.depth++];
        name.clear();
        if (prefix) name.append(view(prefix)).push_back(':');
        name.append(view(local));
    }

    static void on_end(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
        Impl& s = of(ctx);
        Node n;
        n.kind = XmlNode::end;
        n.local = s.put(local);
        n.prefix = s.put(prefix);
        s.nodes.push_back(n);
        if (s.depth > 0) --s.depth;
    }

    static void on_text(void* ctx, const xmlChar* ch, int len) {
        Impl& s = of(ctx);
        const std::string_view piece(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
        // Pieces of one run arrive one after another; nothing else is put
        // into the arena between them.
        if (!s.nodes.empty() && s.nodes.back().kind == XmlNode::text &&
            s.nodes.back().text.at + s.nodes.back().text.size == s.arena.size()) {
            s.arena.append(piece);
            s.nodes.back().text.size += piece.size();
            return;
        }
        Node n;
        n.kind = XmlNode::text;
        n.text = s.put(piece);
        s.nodes.push_back(n);
    }

    // An undeclared reference, answered as if XML predefined it: the parser
    // then puts its text in place and asks no more of it. In an attribute
    // value it puts only the first byte, so there the answer is a mark that
    // no well-formed value can hold, and the value reads as empty.
    static xmlEntityPtr on_get_entity(void* ctx, const xmlChar* name) {
        Impl& s = of(ctx);
        const bool in_attr = s.ctxt && s.ctxt->instate == XML_PARSER_ATTRIBUTE_VALUE;
        auto& refs = in_attr ? s.attr_refs : s.text_refs;
        const std::string_view key = view(name);
        auto it = refs.find(key);
        if (it == refs.end()) {
            auto made = std::make_unique<Reference>();
            made->name.assign(key);
            if (in_attr) {
                made->content = std::string(1, kUndecoded);
            } else {
                const std::string written = fmt::format("&{};", key);
                made->content = xml_text_decode(written).value_or(written);
            }
            made->entity.type = XML_ENTITY_DECL;
            made->entity.etype = XML_INTERNAL_PREDEFINED_ENTITY;
            made->entity.name = reinterpret_cast<const xmlChar*>(made->name.c_str());
            made->entity.content = reinterpret_cast<xmlChar*>(made->content.data());
            made->entity.orig = made->entity.content;
            made->entity.length = static_cast<int>(made->content.size());
            it = refs.emplace(std::string(key), std::move(made)).first;
        }
        return &it->second->entity;
    }

    void refuse_entity(const xmlChar* name) {
        if (!fault)
            fault = wrapped(fmt::format("dokumen mendeklarasikan entitas sendiri (<!ENTITY {}>); entitas seperti itu "
                                        "tidak dibaca, karena bisa membaca berkas lain atau membengkak tanpa batas",
                                        view(name)));
        xmlStopParser(ctxt);
    }
    static void on_entity(void* ctx, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
        of(ctx).refuse_entity(name);
    }
    static void on_unparsed_entity(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*) {
        of(ctx).refuse_entity(name);
    }

    static void on_error(void* ctx, xmlErrorPtr e) {
        Impl& s = of(ctx);
        if (!e || e->level != XML_ERR_FATAL || s.fault) return;
        s.fault = s.wrapped(s.reason(*e));
    }

    std::string reason(const xmlError& e) const {
        // Input that ran out with elements open is a file cut short,
        // whatever construct the parser was in when it ran out.
        if (terminated && depth > 0) return fmt::format("dokumen XML terpotong: elemen <{}> tidak ditutup", open[depth - 1]);
        if (e.code == XML_ERR_DOCUMENT_EMPTY || (terminated && !any_element)) return "berkas tidak memuat elemen XML";
        size_t line = static_cast<size_t>(std::max(e.line, 1));
        size_t column = static_cast<size_t>(std::max(e.int2, 1));
        std::string_view opener = depth > 0 ? std::string_view(open[depth - 1]) : std::string_view();
        // The place as a count of the part's own bytes, where the parser
        // reads them unconverted: the start of the offending end tag rather
        // than the point the parser had reached.
        const long consumed = xmlByteConsumed(ctxt);
        if (ctxt->input && ctxt->input->buf && !ctxt->input->buf->encoder && consumed >= 0) {
            size_t offset = std::min(static_cast<size_t>(consumed), doc.size());
            if (e.code == XML_ERR_TAG_NAME_MISMATCH && e.str2) {
                const size_t lt = doc.rfind("</" + std::string(e.str2), offset);
                if (lt != std::string_view::npos) offset = lt;
            }
            const std::string_view before = doc.substr(0, offset);
            line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
            const size_t nl = before.rfind('\n');
            column = nl == std::string_view::npos ? offset + 1 : offset - nl;
        }
        return fmt::format("XML tidak valid pada baris {} kolom {}: {}", line, column, reason_of(e, opener));
    }

    // Feeds the next piece; the parser's nodes land in `nodes`.
    void feed() {
        nodes.clear();
        node_attrs.clear();
        arena.clear();
        next_node = 0;
        // Faults the parser reports outside its context (an encoding that
        // fails midway) come here too, not to the standard error stream.
        const xmlStructuredErrorFunc saved = xmlStructuredError;
        void* const saved_ctx = xmlStructuredErrorContext;
        xmlSetStructuredErrorFunc(this, &Impl::on_error);
        if (fed < doc.size()) {
            const size_t n = std::min(kPiece, doc.size() - fed);
            xmlParseChunk(ctxt, doc.data() + fed, static_cast<int>(n), 0);
            fed += n;
        } else {
            terminated = true;
            xmlParseChunk(ctxt, nullptr, 0, 1);
            if (!fault && !ctxt->wellFormed) fault = wrapped("struktur XML rusak");
            if (!fault && !any_element) fault = wrapped("berkas tidak memuat elemen XML");
        }
        xmlSetStructuredErrorFunc(saved_ctx, saved);
    }

    Result<XmlNode> next() {
        for (;;) {
            if (next_node < nodes.size()) {
                current = nodes[next_node++];
                current_attrs.clear();
                for (size_t i = current.attr_begin; i < current.attr_end; ++i) {
                    const Attr& a = node_attrs[i];
                    current_attrs.push_back({at(a.prefix), at(a.local), at(a.value)});
                }
                return current.kind;
            }
            if (fault) return fail(*fault);
            if (terminated) {
                current = Node{};
                return XmlNode::eof;
            }
            // The nodes handed out so far are the caller's until this call.
            feed();
        }
    }
};

XmlStream::XmlStream(std::string_view doc, std::string part, XmlStreamOptions options)
    : impl_(std::make_unique<Impl>(doc, std::move(part), options)) {}
XmlStream::~XmlStream() = default;
XmlStream::XmlStream(XmlStream&&) noexcept = default;
XmlStream& XmlStream::operator=(XmlStream&&) noexcept = default;

Result<XmlNode> XmlStream::next() { return impl_->next(); }
std::string_view XmlStream::local() const { return impl_->at(impl_->current.local); }
std::string_view XmlStream::prefix() const { return impl_->at(impl_->current.prefix); }
bool XmlStream::self_closing() const { return impl_->current.self_closing; }
std::string_view XmlStream::text() const { return impl_->at(impl_->current.text); }
std::span<const XmlStreamAttr> XmlStream::attrs() const { return impl_->current_attrs; }

std::optional<std::string_view> XmlStream::attr(std::string_view local) const {
    for (const auto& a : impl_->current_attrs)
        if (a.local == local) return a.value;
    return std::nullopt;
}

}  // namespace tk
