#include "import/xml_sax.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include "import/xml_text.h"

namespace tk {

namespace {

// Large enough that the parser's own cost per piece vanishes, small enough
// that what a piece completes (nodes, cells, rows) stays a few hundred
// kilobytes.
constexpr size_t kPiece = 64 * 1024;

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The parser's reason in the user's language; libxml2's own texts are
// English and name its internals.
std::string reason_of(const xmlError& e, std::string_view opener, std::string_view closer) {
    const std::string s1(view(reinterpret_cast<const xmlChar*>(e.str1)));
    const std::string s2 =
        closer.empty() ? std::string(view(reinterpret_cast<const xmlChar*>(e.str2))) : std::string(closer);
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

std::string qualified(const xmlChar* prefix, const xmlChar* local) {
    return prefix ? fmt::format("{}:{}", view(prefix), view(local)) : std::string(view(local));
}

}  // namespace

std::string_view XmlSaxAttrs::local(size_t i) const { return view(items_[5 * i]); }
std::string_view XmlSaxAttrs::prefix(size_t i) const { return view(items_[5 * i + 1]); }

void XmlSaxAttrs::value_append(size_t i, std::string& out) const {
    const unsigned char* begin = items_[5 * i + 3];
    const std::string_view v(reinterpret_cast<const char*>(begin), static_cast<size_t>(items_[5 * i + 4] - begin));
    if (html_entities_ && v.find(kUndecoded) != std::string_view::npos) return;
    // Without entity substitution the parser writes every "&" it decoded
    // (from "&amp;" or "&#38;") as "&#38;", and a well-formed value holds
    // no other "&".
    for (size_t at = 0;;) {
        const size_t amp = v.find("&#38;", at);
        if (amp == std::string_view::npos) {
            out.append(v.substr(at));
            return;
        }
        out.append(v.substr(at, amp - at)).push_back('&');
        at = amp + 5;
    }
}

std::optional<size_t> XmlSaxAttrs::find(std::string_view local_name) const {
    for (size_t i = 0; i < count_; ++i)
        if (local(i) == local_name) return i;
    return std::nullopt;
}

std::optional<size_t> XmlSaxAttrs::find(std::string_view prefix_name, std::string_view local_name) const {
    for (size_t i = 0; i < count_; ++i)
        if (local(i) == local_name && prefix(i) == prefix_name) return i;
    return std::nullopt;
}

bool XmlSaxAttrs::get(std::string_view local_name, std::string& out) const {
    out.clear();
    const auto i = find(local_name);
    if (i) value_append(*i, out);
    return i.has_value();
}

struct XmlSax::Impl {
    // The whole document, or the piece of a source being fed.
    std::string_view doc;
    XmlSaxSource source;
    // Of a source: the bytes, the lines and the bytes of the last line fed
    // before the piece in `doc`.
    uint64_t base = 0;
    size_t lines_before = 0, line_carry = 0;
    std::string part;
    XmlSaxHandler* handler;
    XmlSaxOptions options;
    // The references of HTML as the parser takes them, by name; in text
    // and in attribute values they read differently.
    std::map<std::string, std::unique_ptr<Reference>, std::less<>> text_refs, attr_refs;
    xmlSAXHandler sax{};
    xmlParserCtxtPtr ctxt = nullptr;
    size_t fed = 0;
    bool terminated = false, ended = false, any_element = false, self_closing = false;
    // The elements open as far as the parser has read, as prefix and local
    // name; the parser keeps every name in its dictionary while it lives.
    std::vector<std::pair<const xmlChar*, const xmlChar*>> open;
    XmlSaxAttrs attrs;
    std::optional<Error> fault;

    Impl(std::string_view d, XmlSaxSource s, std::string p, XmlSaxHandler& h, XmlSaxOptions o)
        : doc(d), source(std::move(s)), part(std::move(p)), handler(&h), options(o) {
        parser_init();
        if (source && !pull()) {
            ended = true;
            return;
        }
        attrs.html_entities_ = options.html_entities;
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
            ended = true;
            return;
        }
        // No network, no DTD loaded, entities left to on_entity's refusal;
        // the parser's own bounds on names and texts stay in force unless
        // the caller bounds the part itself.
        int flags = XML_PARSE_NONET | XML_PARSE_NOWARNING;
        if (options.long_texts) flags |= XML_PARSE_HUGE;
        xmlCtxtUseOptions(ctxt, flags);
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

    static Impl& of(void* ctx) { return *static_cast<Impl*>(ctx); }

    static void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                         int nb_attributes, int, const xmlChar** attributes) {
        Impl& s = of(ctx);
        if (s.ended) return;
        s.any_element = true;
        // The parser reports the element before it steps over the "/>" or
        // ">" that ends its tag.
        s.self_closing = s.ctxt && s.ctxt->input && s.ctxt->input->cur && s.ctxt->input->cur[0] == '/';
        s.attrs.items_ = attributes;
        s.attrs.count_ = static_cast<size_t>(std::max(nb_attributes, 0));
        s.handler->start(view(local), view(prefix), s.attrs);
        s.open.emplace_back(prefix, local);
    }

    static void on_end(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
        Impl& s = of(ctx);
        if (!s.open.empty()) s.open.pop_back();
        if (s.ended) return;
        s.handler->end(view(local), view(prefix));
    }

    static void on_text(void* ctx, const xmlChar* ch, int len) {
        Impl& s = of(ctx);
        if (s.ended) return;
        s.handler->text(std::string_view(reinterpret_cast<const char*>(ch), static_cast<size_t>(len)));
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

    void end_with(Error why) {
        if (!fault) fault = std::move(why);
        ended = true;
        if (ctxt) xmlStopParser(ctxt);
    }

    void refuse_entity(const xmlChar* name) {
        end_with(
            wrapped(fmt::format("dokumen mendeklarasikan entitas sendiri (<!ENTITY {}>); entitas seperti itu "
                                "tidak dibaca, karena bisa membaca berkas lain atau membengkak tanpa batas",
                                view(name))));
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
        s.ended = true;
    }

    std::string reason(const xmlError& e) const {
        // Input that ran out with elements open is a file cut short,
        // whatever construct the parser was in when it ran out.
        if (terminated && !open.empty())
            return fmt::format("dokumen XML terpotong: elemen <{}> tidak ditutup",
                               qualified(open.back().first, open.back().second));
        if (e.code == XML_ERR_DOCUMENT_EMPTY || (terminated && !any_element)) return "berkas tidak memuat elemen XML";
        size_t line = static_cast<size_t>(std::max(e.line, 1));
        size_t column = static_cast<size_t>(std::max(e.int2, 1));
        const std::string opener = open.empty() ? std::string() : qualified(open.back().first, open.back().second);
        // The place as a count of the part's own bytes, where the parser
        // reads them unconverted: the start of the offending end tag rather
        // than the point the parser had reached.
        const long consumed = xmlByteConsumed(ctxt);
        std::string closer;
        // A source's document is placed within the piece being fed, after
        // the lines and the start of a line the pieces before it held.
        const bool in_piece = !source || (consumed >= 0 && static_cast<uint64_t>(consumed) >= base &&
                                          static_cast<uint64_t>(consumed) - base <= doc.size());
        if (in_piece && ctxt->input && ctxt->input->buf && !ctxt->input->buf->encoder && consumed >= 0) {
            size_t offset = std::min(static_cast<size_t>(static_cast<uint64_t>(consumed) - base), doc.size());
            if (e.code == XML_ERR_TAG_NAME_MISMATCH && e.str2) {
                // The parser names the end tag by its local name alone and
                // may have read a little past it: the tag as written is the
                // last one of that name before its place.
                const std::string_view local = view(reinterpret_cast<const xmlChar*>(e.str2));
                for (size_t from = offset, tries = 0; tries < 8; ++tries) {
                    const size_t lt = doc.rfind("</", from);
                    if (lt == std::string_view::npos) break;
                    const std::string_view written = doc.substr(lt + 2);
                    const std::string_view name = written.substr(0, written.find_first_of(" \t\r\n>"));
                    if (name == local || (name.ends_with(local) && name[name.size() - local.size() - 1] == ':')) {
                        offset = lt;
                        closer = name;
                        break;
                    }
                    if (lt == 0) break;
                    from = lt - 1;
                }
            }
            if ((e.code == XML_ERR_UNDECLARED_ENTITY || e.code == XML_WAR_UNDECLARED_ENTITY) && e.str1) {
                // The place of the reference, not the point after it.
                const size_t amp =
                    doc.rfind(fmt::format("&{};", view(reinterpret_cast<const xmlChar*>(e.str1))), offset);
                if (amp != std::string_view::npos) offset = amp;
            }
            const std::string_view before = doc.substr(0, offset);
            line = lines_before + 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
            const size_t nl = before.rfind('\n');
            column = nl == std::string_view::npos ? line_carry + offset + 1 : offset - nl;
        }
        return fmt::format("XML tidak valid pada baris {} kolom {}: {}", line, column, reason_of(e, opener, closer));
    }

    // The next piece of the source into `doc`; false, with the fault set,
    // when the source fails.
    bool pull() {
        // What the piece fed last held, for placing a fault in the next.
        base += doc.size();
        lines_before += static_cast<size_t>(std::count(doc.begin(), doc.end(), '\n'));
        const size_t nl = doc.rfind('\n');
        line_carry = nl == std::string_view::npos ? line_carry + doc.size() : doc.size() - nl - 1;
        auto piece = source();
        if (!piece) {
            fault = std::move(piece).error();
            return false;
        }
        doc = *piece;
        fed = 0;
        return true;
    }

    bool feed() {
        if (ended) return false;
        if (source && fed >= doc.size() && !terminated && !pull()) {
            ended = true;
            if (ctxt) xmlStopParser(ctxt);
            return true;
        }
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
            ended = true;
        }
        xmlSetStructuredErrorFunc(saved_ctx, saved);
        return true;
    }
};

XmlSax::XmlSax(std::string_view doc, std::string part, XmlSaxHandler& handler, XmlSaxOptions options)
    : impl_(std::make_unique<Impl>(doc, nullptr, std::move(part), handler, options)) {}
XmlSax::XmlSax(XmlSaxSource source, std::string part, XmlSaxHandler& handler, XmlSaxOptions options)
    : impl_(std::make_unique<Impl>(std::string_view(), std::move(source), std::move(part), handler, options)) {}
XmlSax::~XmlSax() = default;
XmlSax::XmlSax(XmlSax&&) noexcept = default;
XmlSax& XmlSax::operator=(XmlSax&&) noexcept = default;

bool XmlSax::feed() { return impl_->feed(); }
const std::optional<Error>& XmlSax::fault() const { return impl_->fault; }
void XmlSax::stop(Error why) { impl_->end_with(std::move(why)); }
void XmlSax::finish() {
    impl_->ended = true;
    if (impl_->ctxt) xmlStopParser(impl_->ctxt);
}
bool XmlSax::self_closing() const { return impl_->self_closing; }
size_t XmlSax::depth() const { return impl_->open.size(); }

}  // namespace tk
