// Topic contents laid out as a small, fixed model of blocks and formatted
// runs, for the document writers (DOCX, Typst) that cannot render HTML. The
// model has seven block kinds and five inline flags; whatever else a user
// pasted is dropped or flattened into text by fixed rules, so an exported
// document looks the same whatever the editor or word processor produced.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// Text with one formatting. A text of exactly "\n" is a line break.
struct InlineRun {
    std::string text;
    std::optional<std::string> link;  // the nearest enclosing href, as written
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool superscript = false;
    bool subscript = false;

    bool operator==(const InlineRun&) const = default;
};

constexpr auto record_fields(std::type_identity<InlineRun>) {
    using R = InlineRun;
    return std::make_tuple(field("text", &R::text), field("link", &R::link), field("bold", &R::bold),
                           field("italic", &R::italic), field("underline", &R::underline),
                           field("superscript", &R::superscript), field("subscript", &R::subscript));
}

using InlineRuns = std::vector<InlineRun>;

enum class HtmlBlockKind { Heading, Paragraph, List, Table, Quote, Image, Rule };

// Where one item of a list sits: 0 for the list's own items, 1 for those of
// a list inside one of them, and so on; and whether the list holding the
// item is numbered, since an item list may sit inside a bullet list.
struct ListItemPlace {
    int depth = 0;
    bool ordered = false;

    bool operator==(const ListItemPlace&) const = default;
};

// One block; only the fields of its kind are used:
//   Heading: level (1..6), runs      Paragraph: runs (never empty)
//   List: ordered, items, places     Table: rows of cells
//   Quote: runs                      Image: src           Rule: nothing
struct HtmlBlock {
    HtmlBlockKind kind = HtmlBlockKind::Paragraph;
    int level = 0;
    bool ordered = false;
    InlineRuns runs;
    std::vector<InlineRuns> items;
    std::vector<ListItemPlace> places;  // one per item
    std::vector<std::vector<InlineRuns>> rows;
    std::string src;

    bool operator==(const HtmlBlock&) const = default;
};

// The blocks of one HTML fragment, parsed as the body of a document would
// parse it. Never fails: empty or broken input gives a list, maybe empty.
std::vector<HtmlBlock> html_to_blocks(std::string_view html);

// "heading", "paragraph", "list", "table", "quote", "image", "rule".
const char* html_block_kind_name(HtmlBlockKind kind);

// {"text", "link" (null outside links), "bold", "italic", "underline",
// "superscript", "subscript"}.
OrderedJson inline_run_to_json(const InlineRun& run);
// {"kind", then the fields of that kind in the order above}.
OrderedJson html_block_to_json(const HtmlBlock& block);

}  // namespace tk
