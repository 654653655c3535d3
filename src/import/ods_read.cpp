// ODS: a ZIP whose content.xml holds every sheet as a table of rows and
// cells. Runs of equal rows or cells are written once with a repeat count;
// empty runs (often to the sheet's last row) only move the position.
//
// content.xml is inflated once and streamed through the parser, never built
// into a tree: a sheet hands out its cells as the pieces of the part are
// parsed, holding the part and the rows of one piece.
#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/workbook.h"
#include "import/xls_biff.h"
#include "import/xml_sax.h"
#include "import/zip_archive.h"
#include "import/zip_xml.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// The sheet limits of current spreadsheet programs; repeat counts beyond
// them come only from damaged files.
constexpr uint64_t kMaxRows = 1u << 20;
constexpr uint64_t kMaxCols = 1u << 14;

// The part's size is bounded by the ZIP reader: one long text in it is a
// long cell, not an attack. Other tools write the named references of HTML
// into cells; they read as the character they name rather than cost the
// sheet.
constexpr XmlSaxOptions kContentOptions{.html_entities = true, .long_texts = true};

Error too_big(std::string why) { return Error("Lembar terlalu besar untuk dibaca").caused_by(std::move(why)); }

// A count attribute ("number-columns-repeated", "c"): at least one, and one
// when it is absent or not a number.
uint64_t count_attr(const XmlSaxAttrs& attrs, std::string_view local, std::string& scratch) {
    if (!attrs.get(local, scratch)) return 1;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(scratch.data(), scratch.data() + scratch.size(), n);
    if (ec != std::errc()) return 1;
    return std::max<uint64_t>(1, n);
}

// What a cell's attributes say of its value, each the first of its local
// name.
struct CellAttrs {
    std::string type, value, date, time, boolean, string_value;
    bool has_string_value = false;
    // A formula that ends in an error is stored as an empty string whose
    // extension attribute says so.
    bool error = false;

    void read(const XmlSaxAttrs& attrs, std::string& scratch) {
        attrs.get("value-type", type);
        attrs.get("value", value);
        attrs.get("date-value", date);
        attrs.get("time-value", time);
        attrs.get("boolean-value", boolean);
        has_string_value = attrs.get("string-value", string_value);
        scratch.clear();
        if (auto i = attrs.find("calcext", "value-type")) attrs.value_append(*i, scratch);
        error = scratch == "error";
    }
};

// The cell's text from its attributes and paragraphs, or false when it
// holds no value.
bool cell_text(const CellAttrs& a, bool any_paragraph, const std::string& paragraphs, std::string& out) {
    // Like an error cell elsewhere, an error holds a place but no text.
    if (a.error) {
        out.clear();
        return true;
    }
    const std::string& type = a.type;
    if (type == "float" || type == "percentage" || type == "currency") {
        double d = 0;
        auto [end, ec] = std::from_chars(a.value.data(), a.value.data() + a.value.size(), d);
        if (ec == std::errc() && end == a.value.data() + a.value.size()) {
            out = cell_number_text(d);
            return true;
        }
        // No usable number: fall back to the text the cell shows.
    } else if (type == "date") {
        out = a.date;
        return true;
    } else if (type == "time") {
        // Clock text, as the other formats give a time cell.
        out = ods_time_text(a.time);
        return true;
    } else if (type == "boolean") {
        out = a.boolean == "true" || a.boolean == "1" ? "true" : "false";
        return true;
    } else if (type == "string") {
        if (a.has_string_value) {
            out = utf8_trim(a.string_value);
            return true;
        }
    }
    if (!any_paragraph && type.empty()) return false;
    if (!any_paragraph && type != "string") return false;
    out = utf8_trim(paragraphs);
    return !type.empty() || !out.empty();
}

// One sheet of content.xml, parsed as its cells are taken. Repeats are
// charged to the budget before they are spread out, so a tiny file that
// repeats one cell a billion times is refused, not built.
class OdsCells final : public SheetCells, private XmlSaxHandler {
public:
    OdsCells(ZipPieces pieces, size_t index)
        : pieces_(std::move(pieces)),
          index_(index),
          sax_(XmlSaxSource([this] { return pieces_.next(); }), "content.xml", *this, kContentOptions) {}

    Result<bool> next(WorkbookCell& out) override {
        for (;;) {
            while (given_lines_ < lines_used_) {
                const Line& line = lines_[given_lines_];
                if (give_ < line.cells.size() * line.copies) {
                    const auto& cell = line.cells[give_ % line.cells.size()];
                    out.row = static_cast<uint32_t>(line.row + give_ / line.cells.size());
                    out.col = cell.col;
                    out.text = cell.text;
                    ++give_;
                    return true;
                }
                ++given_lines_;
                give_ = 0;
            }
            lines_used_ = given_lines_ = 0;
            if (!sax_.feed()) {
                if (sax_.fault()) return fail(*sax_.fault());
                return false;
            }
        }
    }

private:
    // What an open element is to the reading, innermost last.
    enum class Role { other, spreadsheet, rows, row, cell, paragraph, inside, skipped };

    // A row read whole, handed out `copies` times from `row` on.
    struct Line {
        uint64_t row = 0, copies = 0;
        std::vector<WorkbookCell> cells;
    };

    Role parent() const { return roles_.empty() ? Role::other : roles_.back(); }
    bool in_paragraph() const { return parent() == Role::paragraph || parent() == Role::inside; }

    void start(std::string_view ln, std::string_view, const XmlSaxAttrs& attrs) override {
        const Role role = role_of(ln, attrs);
        opened(role, attrs);
        roles_.push_back(role);
    }

    void end(std::string_view, std::string_view) override {
        if (roles_.empty()) return;
        const Role role = roles_.back();
        roles_.pop_back();
        if (auto done = closed(role); !done) sax_.stop(done.error());
    }

    // Inside a paragraph white space is text, also between two spans
    // ("<span>Ficus</span> <span>benjamina</span>").
    void text(std::string_view piece) override {
        if (in_paragraph()) paragraph_ += piece;
    }

    Role role_of(std::string_view ln, const XmlSaxAttrs& attrs) {
        const Role up = parent();
        if (up == Role::skipped) return Role::skipped;
        if (ln == "spreadsheet" && roles_.size() == 2) return Role::spreadsheet;
        if (up == Role::spreadsheet && ln == "table") return tables_seen_++ == index_ ? Role::rows : Role::other;
        if (up == Role::rows) {
            if (ln == "table-row-group" || ln == "table-header-rows" || ln == "table-rows") return Role::rows;
            if (ln == "table-row") return Role::row;
            return Role::other;
        }
        if (up == Role::row) return ln == "table-cell" || ln == "covered-table-cell" ? Role::cell : Role::other;
        if (up == Role::cell) return ln == "p" ? Role::paragraph : Role::other;
        if (up == Role::paragraph || up == Role::inside) {
            if (ln == "s") {
                const uint64_t count = count_attr(attrs, "c", scratch_);
                paragraph_.append(std::min<uint64_t>(count, 1u << 16), ' ');
                return Role::other;
            }
            if (ln == "tab") {
                paragraph_ += '\t';
                return Role::other;
            }
            if (ln == "line-break") {
                paragraph_ += '\n';
                return Role::other;
            }
            // Comments are not the cell's text.
            if (ln == "annotation" || ln == "note") return Role::skipped;
            return Role::inside;  // spans, links, fields
        }
        return Role::other;
    }

    void opened(Role role, const XmlSaxAttrs& attrs) {
        if (role == Role::row) {
            row_repeat_ = count_attr(attrs, "number-rows-repeated", scratch_);
            row_cells_.clear();
            col_ = 0;
        } else if (role == Role::cell) {
            cell_attrs_.read(attrs, scratch_);
            cell_repeat_ = count_attr(attrs, "number-columns-repeated", scratch_);
            paragraphs_.clear();
            any_paragraph_ = false;
        } else if (role == Role::paragraph) {
            if (any_paragraph_) paragraphs_ += '\n';
            any_paragraph_ = true;
            paragraph_.clear();
        }
    }

    Status closed(Role role) {
        if (role == Role::paragraph) {
            paragraphs_ += paragraph_;
        } else if (role == Role::cell) {
            if (cell_text(cell_attrs_, any_paragraph_, paragraphs_, value_)) {
                if (col_ + cell_repeat_ > kMaxCols) return fail(too_big(fmt::format("lebih dari {} kolom", kMaxCols)));
                TK_TRY(budget_.take(cell_repeat_, value_.size()));
                for (uint64_t k = 0; k < cell_repeat_; ++k)
                    row_cells_.push_back({0, static_cast<uint32_t>(col_ + k), value_});
            }
            col_ += cell_repeat_;
        } else if (role == Role::row) {
            if (!row_cells_.empty()) {
                if (row_ + row_repeat_ > kMaxRows) return fail(too_big(fmt::format("lebih dari {} baris", kMaxRows)));
                // The first copy is already charged, cell by cell.
                if (row_repeat_ > 1)
                    for (const auto& cell : row_cells_) TK_TRY(budget_.take(row_repeat_ - 1, cell.text.size()));
                if (lines_used_ == lines_.size()) lines_.emplace_back();
                Line& line = lines_[lines_used_++];
                line.row = row_;
                line.copies = row_repeat_;
                line.cells.swap(row_cells_);
                row_cells_.clear();
            }
            row_ += row_repeat_;
        } else if (role == Role::rows && roles_.size() == 3) {
            // The sheet asked for has ended; nothing after it is read.
            sax_.finish();
        }
        return {};
    }

    ZipPieces pieces_;
    size_t index_;
    size_t tables_seen_ = 0;
    std::vector<Role> roles_;
    SheetBudget budget_;
    uint64_t row_ = 0, row_repeat_ = 1, col_ = 0, cell_repeat_ = 1;
    CellAttrs cell_attrs_;
    std::string paragraphs_, paragraph_, value_, scratch_;
    bool any_paragraph_ = false;
    std::vector<WorkbookCell> row_cells_;
    // The rows the last piece completed; those before `given_lines_` are
    // handed out, and `give_` cells of the one at it.
    std::vector<Line> lines_;
    size_t lines_used_ = 0, given_lines_ = 0;
    uint64_t give_ = 0;
    XmlSax sax_;
};

// The names of the sheets, in order; the whole part is parsed once, so a
// part that is not XML or ends early is refused at the opening.
class SheetNames final : private XmlSaxHandler {
public:
    explicit SheetNames(ZipPieces pieces)
        : pieces_(std::move(pieces)),
          sax_(XmlSaxSource([this] { return pieces_.next(); }), "content.xml", *this, kContentOptions) {}

    Result<std::vector<std::string>> parse() {
        while (sax_.feed()) {}
        if (sax_.fault()) return fail(*sax_.fault());
        if (!spreadsheet_) return fail("bukan buku kerja ODS: isinya bukan lembar kerja");
        return std::move(names_);
    }

private:
    // The first three levels of the element path, as far as they matter.
    enum class Level : uint8_t { other, document, body, spreadsheet };

    void start(std::string_view ln, std::string_view, const XmlSaxAttrs& attrs) override {
        const size_t depth = sax_.depth();
        if (depth == 3 && ln == "table" && path_[2] == Level::spreadsheet) {
            attrs.get("name", scratch_);
            names_.push_back(scratch_);
        }
        if (depth >= path_.size()) return;
        Level level = Level::other;
        if (depth == 0 && ln == "document-content") level = Level::document;
        else if (depth == 1 && ln == "body" && path_[0] == Level::document) level = Level::body;
        else if (depth == 2 && ln == "spreadsheet") level = Level::spreadsheet;
        if (level == Level::spreadsheet && path_[1] == Level::body) spreadsheet_ = true;
        path_[depth] = level;
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view) override {}

    std::array<Level, 3> path_{};
    std::vector<std::string> names_;
    std::string scratch_;
    bool spreadsheet_ = false;
    ZipPieces pieces_;
    XmlSax sax_;
};

// Whether the manifest says content.xml is encrypted: a document saved with
// a password keeps its parts zipped but their bytes unreadable.
Result<bool> content_encrypted(const ZipArchive& zip) {
    const std::string manifest = zip.find("META-INF/manifest.xml");
    if (manifest.empty()) return false;
    TK_ASSIGN(auto doc, zip_xml_part(zip, manifest));
    for (auto entry : xml_child(*doc, "manifest").children()) {
        if (xml_local_name(entry) != "file-entry") continue;
        if (std::string_view(xml_attr(entry, "full-path").value()) != "content.xml") continue;
        return !xml_child(entry, "encryption-data").empty();
    }
    return false;
}

}  // namespace

Result<Workbook> ods_open(const std::string& path) {
    auto opened = ZipArchive::open(path);
    if (!opened) {
        if (workbook_encrypted_container(path)) return fail(kWorkbookPasswordProtected);
        return fail(std::move(opened).error());
    }
    const ZipArchive zip = std::move(*opened);
    if (!zip.has("content.xml")) return fail("bukan buku kerja ODS: bagian content.xml tidak ada");
    // A manifest that is no XML leaves the content to say what it is.
    if (auto encrypted = content_encrypted(zip); encrypted && *encrypted) return fail(kWorkbookPasswordProtected);
    // The part is never held: the names come from one inflation of it,
    // each reading of a sheet from another, all within one budget.
    auto budget = std::make_shared<ZipBudget>();
    Workbook out;
    TK_ASSIGN(ZipPieces names, zip.pieces("content.xml", budget));
    TK_ASSIGN(out.sheets, SheetNames(std::move(names)).parse());
    const size_t count = out.sheets.size();
    out.streams = true;
    out.open_sheet = [zip, budget, count](size_t index) -> Result<std::unique_ptr<SheetCells>> {
        if (index >= count) return fail("sheet tidak ada");
        TK_ASSIGN(ZipPieces pieces, zip.pieces("content.xml", budget));
        return std::make_unique<OdsCells>(std::move(pieces), index);
    };
    return out;
}

}  // namespace tk
