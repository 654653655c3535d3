// The fragment is parsed by gumbo with a body element as context, so
// references are decoded, missing end tags closed and misnested markup
// repaired exactly as a browser would before the tree is walked. The walk
// keeps two levels apart: at block level loose text and inline elements
// gather as pending runs until a block element flushes them into a
// paragraph; inside a block everything becomes runs, and only a paragraph
// (or a division taken as one) lets its images out as image blocks.
#include "html/html_blocks.h"

#include <algorithm>
#include <cstdlib>

#include <gumbo.h>

#include "html/html_text.h"

namespace tk {

namespace {

struct Format {
    std::optional<std::string> link;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool superscript = false;
    bool subscript = false;
};

bool is_text(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}
bool is_element(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }
GumboTag tag_of(const GumboNode* n) { return n->v.element.tag; }

const GumboVector& children_of(const GumboNode* n) { return n->v.element.children; }
const GumboNode* child_at(const GumboNode* n, unsigned i) {
    return static_cast<const GumboNode*>(children_of(n).data[i]);
}

std::optional<std::string> attribute(const GumboNode* n, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
    if (!a) return std::nullopt;
    return std::string(a->value);
}

int heading_level(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_H1: return 1;
        case GUMBO_TAG_H2: return 2;
        case GUMBO_TAG_H3: return 3;
        case GUMBO_TAG_H4: return 4;
        case GUMBO_TAG_H5: return 5;
        case GUMBO_TAG_H6: return 6;
        default: return 0;
    }
}

// Each run of Unicode white space, no-break space included, becomes one
// space; the ends are left as they are.
std::string normalise(std::string_view text) {
    auto r = re_whitespace().replace_all(text, " ");
    return r ? std::move(*r) : std::string(text);
}

// After normalising, the only blanks left are spaces and line-break runs.
bool blank(std::string_view s) { return s.find_first_not_of(" \n") == std::string_view::npos; }

InlineRun line_break() { return InlineRun{.text = "\n"}; }

// Every element below `n`, in document order. Walked with a stack of our
// own: pasted or generated HTML can nest thousands of levels deep, more than
// a thread's stack holds frames for.
template <class F>
void elements_below(const GumboNode* n, F&& on_element) {
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{n, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next >= children_of(node).length) {
            stack.pop_back();
            continue;
        }
        const GumboNode* c = child_at(node, next++);
        if (!is_element(c)) continue;
        on_element(c);
        stack.emplace_back(c, 0);
    }
}

// One node at inline level with the formatting it inherits; its content is
// walked with an explicit stack, each level holding the formatting for its
// children.
void inline_walk(const GumboNode* start, const Format& inherited, InlineRuns& out) {
    struct Level {
        const GumboNode* node;
        unsigned next;
        Format format;
    };
    std::vector<Level> stack;
    auto enter = [&](const GumboNode* n, const Format& from) {
        if (is_text(n)) {
            std::string text = normalise(n->v.text.text);
            if (text.empty()) return;
            out.push_back(InlineRun{.text = std::move(text),
                                    .link = from.link,
                                    .bold = from.bold,
                                    .italic = from.italic,
                                    .underline = from.underline,
                                    .superscript = from.superscript,
                                    .subscript = from.subscript});
            return;
        }
        if (!is_element(n)) return;
        Format f = from;
        switch (tag_of(n)) {
            case GUMBO_TAG_B:
            case GUMBO_TAG_STRONG:
            case GUMBO_TAG_TH: f.bold = true; break;
            case GUMBO_TAG_I:
            case GUMBO_TAG_EM: f.italic = true; break;
            case GUMBO_TAG_U: f.underline = true; break;
            case GUMBO_TAG_SUP: f.superscript = true; break;
            case GUMBO_TAG_SUB: f.subscript = true; break;
            case GUMBO_TAG_A: f.link = attribute(n, "href"); break;
            case GUMBO_TAG_BR: out.push_back(line_break()); return;
            case GUMBO_TAG_IMG: return;
            case GUMBO_TAG_P:
            case GUMBO_TAG_LI:
            case GUMBO_TAG_DIV:
                if (!out.empty()) out.push_back(line_break());
                break;
            default: break;
        }
        stack.push_back(Level{n, 0, std::move(f)});
    };
    enter(start, inherited);
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next >= children_of(top.node).length) {
            stack.pop_back();
            continue;
        }
        const GumboNode* c = child_at(top.node, top.next++);
        Format f = top.format;  // `enter` may grow the stack and move `top`
        enter(c, f);
    }
}

void trim_front(std::string& s) { s.erase(0, std::min(s.find_first_not_of(" \n"), s.size())); }
void trim_back(std::string& s) {
    size_t e = s.find_last_not_of(" \n");
    s.erase(e == std::string::npos ? 0 : e + 1);
}

bool is_list(const GumboNode* n) { return is_element(n) && (tag_of(n) == GUMBO_TAG_UL || tag_of(n) == GUMBO_TAG_OL); }

// The runs of an element's children; the element's own name adds nothing.
// Lists directly inside are left to the caller when `skip_lists` is set.
InlineRuns inline_collect(const GumboNode* n, bool skip_lists = false) {
    InlineRuns runs;
    for (unsigned i = 0; i < children_of(n).length; ++i) {
        const GumboNode* c = child_at(n, i);
        if (skip_lists && is_list(c)) continue;
        inline_walk(c, Format{}, runs);
    }
    if (runs.empty()) return runs;
    trim_front(runs.front().text);
    trim_back(runs.back().text);
    std::erase_if(runs, [](const InlineRun& r) { return r.text.empty(); });
    return runs;
}

// The items of a list and of the lists nested in them, in reading order,
// each with its depth. Nested with a stack of our own, as pasted lists can
// go deeper than recursion could follow.
void list_items(const GumboNode* list, HtmlBlock& block) {
    struct Level {
        const GumboNode* list;
        unsigned next;
        int depth;
    };
    std::vector<Level> stack{{list, 0, 0}};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.next >= children_of(top.list).length) {
            stack.pop_back();
            continue;
        }
        const GumboNode* c = child_at(top.list, top.next++);
        const int depth = top.depth;
        const bool ordered = tag_of(top.list) == GUMBO_TAG_OL;
        if (is_list(c)) {
            stack.push_back({c, 0, depth + 1});
            continue;
        }
        if (!is_element(c) || tag_of(c) != GUMBO_TAG_LI) continue;
        std::vector<const GumboNode*> inner;
        for (unsigned i = 0; i < children_of(c).length; ++i)
            if (is_list(child_at(c, i))) inner.push_back(child_at(c, i));
        InlineRuns runs = inline_collect(c, true);
        // An item that only holds a list is that list, not an empty line.
        if (!runs.empty() || inner.empty()) {
            block.items.push_back(std::move(runs));
            block.places.push_back({depth, ordered});
        }
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) stack.push_back({*it, 0, depth + 1});
    }
}

std::vector<InlineRuns> row_cells(const GumboNode* row) {
    std::vector<InlineRuns> cells;
    for (unsigned i = 0; i < children_of(row).length; ++i) {
        const GumboNode* c = child_at(row, i);
        if (!is_element(c) || (tag_of(c) != GUMBO_TAG_TD && tag_of(c) != GUMBO_TAG_TH)) continue;
        InlineRuns cell = inline_collect(c);
        if (tag_of(c) == GUMBO_TAG_TH)
            for (auto& r : cell) r.bold = true;
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Rows of nested tables follow the row that holds them, in document order.
void table_rows(const GumboNode* table, std::vector<std::vector<InlineRuns>>& rows) {
    elements_below(table, [&](const GumboNode* e) {
        if (tag_of(e) == GUMBO_TAG_TR) rows.push_back(row_cells(e));
    });
}

void images_below(const GumboNode* n, std::vector<HtmlBlock>& blocks) {
    elements_below(n, [&](const GumboNode* e) {
        if (tag_of(e) != GUMBO_TAG_IMG) return;
        if (auto src = attribute(e, "src"))
            blocks.push_back(HtmlBlock{.kind = HtmlBlockKind::Image, .src = std::move(*src)});
    });
}

bool has_block_child(const GumboNode* n) {
    for (unsigned i = 0; i < children_of(n).length; ++i) {
        const GumboNode* c = child_at(n, i);
        if (!is_element(c)) continue;
        switch (tag_of(c)) {
            case GUMBO_TAG_P:
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL:
            case GUMBO_TAG_H1:
            case GUMBO_TAG_H2:
            case GUMBO_TAG_H3:
            case GUMBO_TAG_H4:
            case GUMBO_TAG_H5:
            case GUMBO_TAG_H6:
            case GUMBO_TAG_HR:
            case GUMBO_TAG_DIV:
            case GUMBO_TAG_TABLE:
            case GUMBO_TAG_BLOCKQUOTE: return true;
            default: break;
        }
    }
    return false;
}

struct BlockWalk {
    std::vector<HtmlBlock> blocks;
    InlineRuns pending;

    void flush() {
        bool has_text = std::any_of(pending.begin(), pending.end(), [](const InlineRun& r) { return !blank(r.text); });
        if (has_text) blocks.push_back(HtmlBlock{.kind = HtmlBlockKind::Paragraph, .runs = std::move(pending)});
        pending.clear();
    }

    // Images of a paragraph come out before its text, which cannot hold them.
    void paragraph(const GumboNode* n) {
        InlineRuns runs = inline_collect(n);
        images_below(n, blocks);
        if (!runs.empty()) blocks.push_back(HtmlBlock{.kind = HtmlBlockKind::Paragraph, .runs = std::move(runs)});
    }

    // A division with block children is a run of blocks of its own: what is
    // pending before it and what its children leave pending end as
    // paragraphs at its edges. Such divisions are descended with a stack, as
    // they may nest deeper than recursion could go.
    void walk_children(const GumboNode* root) {
        std::vector<std::pair<const GumboNode*, unsigned>> stack{{root, 0}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next >= children_of(node).length) {
                if (node != root) flush();
                stack.pop_back();
                continue;
            }
            const GumboNode* c = child_at(node, next++);
            if (is_element(c) && tag_of(c) == GUMBO_TAG_DIV && has_block_child(c)) {
                flush();
                stack.emplace_back(c, 0);
            } else {
                walk(c);
            }
        }
        flush();
    }

    void walk(const GumboNode* n) {
        if (is_text(n)) {
            std::string text = normalise(n->v.text.text);
            if (blank(text)) return;
            pending.push_back(InlineRun{.text = std::move(text)});
            return;
        }
        if (!is_element(n)) return;
        const GumboTag t = tag_of(n);
        if (int level = heading_level(t)) {
            flush();
            blocks.push_back(HtmlBlock{.kind = HtmlBlockKind::Heading, .level = level, .runs = inline_collect(n)});
            return;
        }
        switch (t) {
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL:
                flush();
                {
                    HtmlBlock list{.kind = HtmlBlockKind::List, .ordered = t == GUMBO_TAG_OL};
                    list_items(n, list);
                    blocks.push_back(std::move(list));
                    return;
                }
            case GUMBO_TAG_HR:
                flush();
                blocks.push_back(HtmlBlock{.kind = HtmlBlockKind::Rule});
                return;
            case GUMBO_TAG_BR: pending.push_back(line_break()); return;
            case GUMBO_TAG_P:
                flush();
                paragraph(n);
                return;
            case GUMBO_TAG_DIV:
                // A division holding blocks is walked by `walk_children`.
                flush();
                paragraph(n);
                return;
            case GUMBO_TAG_IMG:
                flush();
                if (auto src = attribute(n, "src"))
                    blocks.push_back(HtmlBlock{.kind = HtmlBlockKind::Image, .src = std::move(*src)});
                return;
            case GUMBO_TAG_TABLE: {
                flush();
                HtmlBlock table{.kind = HtmlBlockKind::Table};
                table_rows(n, table.rows);
                blocks.push_back(std::move(table));
                return;
            }
            case GUMBO_TAG_BLOCKQUOTE:
                flush();
                blocks.push_back(HtmlBlock{.kind = HtmlBlockKind::Quote, .runs = inline_collect(n)});
                return;
            default: {
                // Unknown and inline elements join the loose text around them.
                InlineRuns runs;
                inline_walk(n, Format{}, runs);
                for (auto& r : runs) pending.push_back(std::move(r));
                return;
            }
        }
    }
};

// Gumbo frees its tree recursively, one frame per nesting level; the tree
// is instead allocated here and released in one sweep, so the depth of the
// input never decides whether a thread's stack suffices.
struct ParseArena {
    std::vector<void*> blocks;
    ~ParseArena() {
        for (void* b : blocks) std::free(b);
    }
    static void* alloc(void* self, size_t size) {
        void* b = std::malloc(size ? size : 1);
        if (!b) std::abort();  // as gumbo's own allocator would fail
        static_cast<ParseArena*>(self)->blocks.push_back(b);
        return b;
    }
    static void release(void*, void*) {}
};

OrderedJson runs_to_json(const InlineRuns& runs) {
    OrderedJson a = OrderedJson::array();
    for (const auto& r : runs) a.push_back(inline_run_to_json(r));
    return a;
}

}  // namespace

std::vector<HtmlBlock> html_to_blocks(std::string_view html) {
    if (html.empty()) return {};
    ParseArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::alloc;
    options.deallocator = &ParseArena::release;
    options.userdata = &arena;
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // The parse errors are never read; not keeping them saves their memory.
    options.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
    BlockWalk w;
    // With a fragment context the fragment's nodes are the children of the
    // root element the parser makes around them.
    const GumboNode* root = out->root;
    if (root && is_element(root)) w.walk_children(root);
    return std::move(w.blocks);
}

const char* html_block_kind_name(HtmlBlockKind kind) {
    switch (kind) {
        case HtmlBlockKind::Heading: return "heading";
        case HtmlBlockKind::Paragraph: return "paragraph";
        case HtmlBlockKind::List: return "list";
        case HtmlBlockKind::Table: return "table";
        case HtmlBlockKind::Quote: return "quote";
        case HtmlBlockKind::Image: return "image";
        case HtmlBlockKind::Rule: return "rule";
    }
    return "paragraph";
}

OrderedJson inline_run_to_json(const InlineRun& run) { return record_to_json(run); }

OrderedJson html_block_to_json(const HtmlBlock& b) {
    OrderedJson j = OrderedJson::object();
    j["kind"] = html_block_kind_name(b.kind);
    switch (b.kind) {
        case HtmlBlockKind::Heading:
            j["level"] = b.level;
            j["runs"] = runs_to_json(b.runs);
            break;
        case HtmlBlockKind::Paragraph:
        case HtmlBlockKind::Quote: j["runs"] = runs_to_json(b.runs); break;
        case HtmlBlockKind::List: {
            j["ordered"] = b.ordered;
            OrderedJson items = OrderedJson::array();
            OrderedJson places = OrderedJson::array();
            for (const auto& item : b.items) items.push_back(runs_to_json(item));
            for (const auto& place : b.places) places.push_back({{"depth", place.depth}, {"ordered", place.ordered}});
            j["items"] = std::move(items);
            j["places"] = std::move(places);
            break;
        }
        case HtmlBlockKind::Table: {
            OrderedJson rows = OrderedJson::array();
            for (const auto& row : b.rows) {
                OrderedJson cells = OrderedJson::array();
                for (const auto& cell : row) cells.push_back(runs_to_json(cell));
                rows.push_back(std::move(cells));
            }
            j["rows"] = std::move(rows);
            break;
        }
        case HtmlBlockKind::Image: j["src"] = b.src; break;
        case HtmlBlockKind::Rule: break;
    }
    return j;
}

}  // namespace tk
