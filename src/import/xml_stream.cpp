/*
 * Turns the push parser's callbacks into nodes the caller pulls one at a time. Impl is the
 * handler: each feed queues what it completed, and next() hands that queue out before feeding
 * again. Names, values and texts of a batch share one arena, which a refill clears, so views of
 * the last node end there.
 */
#include "import/xml_stream.h"

#include <vector>

#include "import/xml_sax.h"

namespace tk {

// Hands its own address to `sax` as the handler, so it must never move; XmlStream moves only the
// pointer to it.
struct XmlStream::Impl final : XmlSaxHandler {
    // A node as the parser reported it; its texts live in `arena`.
    struct Span {
        // Offsets, not views, because the arena may reallocate while a feed is still appending to
        // it.
        size_t at = 0, size = 0;
    };
    struct Node {
        XmlNode kind = XmlNode::eof;
        Span local, prefix, text;
        // Half-open range into `node_attrs`; end and text nodes leave it empty.
        size_t attr_begin = 0, attr_end = 0;
        bool self_closing = false;
    };
    struct Attr {
        Span prefix, local, value;
    };

    XmlSax sax;

    // The nodes of the piece being handed out.
    std::string arena;
    std::vector<Node> nodes;
    std::vector<Attr> node_attrs;
    size_t next_node = 0;
    Node current;
    std::vector<XmlStreamAttr> current_attrs;

    // `sax` is initialised before the containers, so no callback may run until feed().
    Impl(std::string_view doc, std::string part, XmlStreamOptions options)
        : sax(doc, std::move(part), *this, XmlSaxOptions{.html_entities = options.html_entities}) {}

    Span put(std::string_view s) {
        Span out{arena.size(), s.size()};
        arena.append(s);
        return out;
    }
    std::string_view at(Span s) const { return std::string_view(arena).substr(s.at, s.size); }

    void start(std::string_view local, std::string_view prefix, const XmlSaxAttrs& attrs) override {
        Node n;
        n.kind = XmlNode::start;
        n.local = put(local);
        n.prefix = put(prefix);
        n.self_closing = sax.self_closing();
        n.attr_begin = node_attrs.size();
        for (size_t i = 0; i < attrs.size(); ++i) {
            Attr attr;
            attr.local = put(attrs.local(i));
            attr.prefix = put(attrs.prefix(i));
            attr.value.at = arena.size();
            attrs.value_append(i, arena);
            // Measured afterwards, since decoding changes the length: "a&#38;b" takes 7 bytes in
            // the parser but 3 here.
            attr.value.size = arena.size() - attr.value.at;
            node_attrs.push_back(attr);
        }
        n.attr_end = node_attrs.size();
        nodes.push_back(n);
    }

    void end(std::string_view local, std::string_view prefix) override {
        Node n;
        n.kind = XmlNode::end;
        n.local = put(local);
        n.prefix = put(prefix);
        nodes.push_back(n);
    }

    void text(std::string_view piece) override {
        // Pieces of one run arrive one after another; nothing else is put
        // into the arena between them.
        if (!nodes.empty() && nodes.back().kind == XmlNode::text &&
            nodes.back().text.at + nodes.back().text.size == arena.size()) {
            // Pieces "a ", "&", " b" put at offset 10 grow one span from size 2 to 3 to 5. A run
            // split between two feeds still gives two nodes, as next() empties the queue in
            // between.
            arena.append(piece);
            nodes.back().text.size += piece.size();
            return;
        }
        Node n;
        n.kind = XmlNode::text;
        n.text = put(piece);
        nodes.push_back(n);
    }

    Result<XmlNode> next() {
        // Loops because a piece may complete no node, as inside a long tag.
        for (;;) {
            if (next_node < nodes.size()) {
                current = nodes[next_node++];
                current_attrs.clear();
                for (size_t i = current.attr_begin; i < current.attr_end; ++i) {
                    const Attr& a = node_attrs[i];
                    // Views can be taken now: the arena stays unchanged until the queue runs out.
                    current_attrs.push_back({at(a.prefix), at(a.local), at(a.value)});
                }
                return current.kind;
            }
            // The nodes handed out so far are the caller's until this call.
            nodes.clear();
            node_attrs.clear();
            arena.clear();
            next_node = 0;
            // The feed that meets a fault still returns true, so nodes queued before it go out
            // first; the next feed returns false and the fault is reported.
            if (!sax.feed()) {
                current = Node{};
                if (sax.fault()) return fail(*sax.fault());
                return XmlNode::eof;
            }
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

// Ignores prefixes, so of `a:id` and `id` the one written first wins. An empty value differs from
// nullopt, which means no such attribute.
std::optional<std::string_view> XmlStream::attr(std::string_view local) const {
    for (const auto& a : impl_->current_attrs)
        if (a.local == local) return a.value;
    return std::nullopt;
}

}  // namespace tk
