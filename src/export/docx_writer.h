// A small writer of Word documents (".docx"): the few things the document
// exports need (paragraph styles, runs, breaks, hyperlinks, inline PNG
// pictures, lists, tables and a table of contents) held in memory and packed
// into the Office Open XML package in one go. Run texts lose their line
// feeds and the control characters XML cannot carry; spaces are kept.
// Every package also has a default "Normal" paragraph style, a "TableGrid"
// table style its tables use, and its title, author and dates in the core
// properties, so word processors show styles, borders and file information.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/error.h"

namespace tk {

struct DocxRunProps {
    std::optional<int> size;  // half-points, set on both size slots
    std::string color;        // "rrggbb", empty for none
    bool bold = false;        // both bold flags
    bool italic = false;      // both italic flags
    std::string underline;    // "single" or empty
};

struct DocxRun {
    enum class Kind { Text, PageBreak, LineBreak, Picture };
    Kind kind = Kind::Text;
    std::string text;
    DocxRunProps props;
    // Picture: relationship id, extent in EMU and the picture's number.
    std::string picture_rid;
    int64_t cx = 0, cy = 0;
};

// One run, or one run inside an external hyperlink.
struct DocxPiece {
    DocxRun run;
    std::string hyperlink_rid;  // empty outside links
};

// Word keeps nine levels to a list; deeper items stay on the last one.
constexpr int kDocxListLevels = 9;

// One list of the document: whether each level is numbered (else bulleted).
// Its paragraphs name it by its number, its index in the list plus 1.
struct DocxNumbering {
    std::array<bool, kDocxListLevels> ordered{};
};

struct DocxListItem {
    int num_id = 0;
    int level = 0;  // 0..kDocxListLevels-1
};

struct DocxParagraph {
    std::string style;  // style id, empty for none
    std::optional<DocxListItem> list;
    bool keep_next = false;
    int indent_left = 0;     // twips
    int indent_hanging = 0;  // twips
    std::vector<DocxPiece> pieces;

    DocxParagraph& add(DocxRun run) {
        pieces.push_back({std::move(run), {}});
        return *this;
    }
};

struct DocxTable {
    std::vector<std::vector<DocxParagraph>> rows;  // one paragraph per cell
};

// The table of contents: filled at writing from the "Heading1" paragraphs.
struct DocxToc {
    std::string alias;
    std::string instruction;
};

using DocxBlock = std::variant<DocxParagraph, DocxTable, DocxToc>;

struct DocxStyle {
    std::string id;
    std::string name;
    DocxRunProps props;
};

// What the package's core properties tell of the document.
struct DocxCoreProps {
    std::string title;
    std::string author;
    std::chrono::system_clock::time_point when{};  // created and modified
};

struct DocxDocument {
    std::vector<DocxStyle> styles;
    DocxCoreProps core;
    std::vector<DocxNumbering> numberings;
    std::string default_font;
    int page_width = 11906, page_height = 16838;  // twips
    int margin = 1134, header = 851, footer = 992;
    std::vector<DocxBlock> body;
    std::vector<std::pair<std::string, std::string>> hyperlinks;  // id, target
    std::vector<std::pair<std::string, std::string>> pictures;    // id, PNG bytes
};

DocxRun docx_text_run(std::string text, DocxRunProps props = {});
DocxRun docx_break_run(DocxRun::Kind kind);

// The run text as the package stores it: line feeds dropped, control
// characters other than tab dropped.
std::string docx_text_clean(std::string_view text);

// The whole package as bytes.
Result<std::string> docx_package(const DocxDocument& doc);

// Writes the package to `path` (created or truncated); fails with the
// operating system's message.
Status docx_file_write(const DocxDocument& doc, const std::filesystem::path& path);

}  // namespace tk
