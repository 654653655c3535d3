// ODS: a ZIP whose content.xml holds every sheet as a table of rows and
// cells. Runs of equal rows or cells are written once with a repeat count;
// empty runs (often to the sheet's last row) only move the position.
#include <charconv>

#include <fmt/format.h>

#include "import/workbook.h"
#include "import/zip_xml.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// The sheet limits of current spreadsheet programs; repeat counts beyond
// them come only from damaged files.
constexpr uint64_t kMaxRows = 1u << 20;
constexpr uint64_t kMaxCols = 1u << 14;

Error too_big(std::string why) { return Error("Lembar terlalu besar untuk dibaca").caused_by(std::move(why)); }

void paragraph_text(const pugi::xml_node& n, std::string& out) {
    for (auto c : n.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += c.value();
            continue;
        }
        std::string_view ln = xml_local_name(c);
        if (ln == "s") {
            uint64_t count = std::max<uint64_t>(1, xml_attr(c, "c").as_ullong(1));
            out.append(std::min<uint64_t>(count, 1u << 16), ' ');
        } else if (ln == "tab") {
            out += '\t';
        } else if (ln == "line-break") {
            out += '\n';
        } else if (ln == "annotation" || ln == "note") {
            // comments are not the cell's text
        } else {
            paragraph_text(c, out);  // spans, links, fields
        }
    }
}

// The cell's text, or false when it holds no value.
bool cell_text(const pugi::xml_node& cell, std::string& out) {
    std::string_view type = xml_attr(cell, "value-type").value();
    // A formula that ends in an error is stored as an empty string whose
    // extension attribute says so; like an error cell elsewhere it holds a
    // place but no text.
    if (std::string_view(cell.attribute("calcext:value-type").value()) == "error") {
        out.clear();
        return true;
    }
    if (type == "float" || type == "percentage" || type == "currency") {
        std::string_view v = xml_attr(cell, "value").value();
        double d = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        if (ec == std::errc() && end == v.data() + v.size()) {
            out = cell_number_text(d);
            return true;
        }
        // No usable number: fall back to the text the cell shows.
    } else if (type == "date") {
        out = xml_attr(cell, "date-value").value();
        return true;
    } else if (type == "time") {
        // Clock text, as the other formats give a time cell.
        out = ods_time_text(xml_attr(cell, "time-value").value());
        return true;
    } else if (type == "boolean") {
        std::string_view v = xml_attr(cell, "boolean-value").value();
        out = v == "true" || v == "1" ? "true" : "false";
        return true;
    } else if (type == "string") {
        if (auto sv = xml_attr(cell, "string-value")) {
            out = utf8_trim(sv.value());
            return true;
        }
    }
    std::string text;
    bool any_paragraph = false;
    for (auto p : cell.children()) {
        if (xml_local_name(p) != "p") continue;
        if (any_paragraph) text += '\n';
        any_paragraph = true;
        paragraph_text(p, text);
    }
    if (!any_paragraph && type.empty()) return false;
    if (!any_paragraph && type != "string") return false;
    out = utf8_trim(text);
    return !type.empty() || !out.empty();
}

// Repeats are charged to the budget before they are spread out, so a tiny
// file that repeats one cell a billion times is refused, not built.
Status rows_of(const pugi::xml_node& parent, uint64_t& row, std::vector<WorkbookCell>& cells, SheetBudget& budget) {
    for (auto r : parent.children()) {
        std::string_view ln = xml_local_name(r);
        if (ln == "table-row-group" || ln == "table-header-rows" || ln == "table-rows") {
            TK_TRY(rows_of(r, row, cells, budget));
            continue;
        }
        if (ln != "table-row") continue;
        uint64_t repeat = std::max<uint64_t>(1, xml_attr(r, "number-rows-repeated").as_ullong(1));
        std::vector<WorkbookCell> line;
        uint64_t col = 0;
        for (auto c : r.children()) {
            std::string_view cn = xml_local_name(c);
            if (cn != "table-cell" && cn != "covered-table-cell") continue;
            uint64_t crep = std::max<uint64_t>(1, xml_attr(c, "number-columns-repeated").as_ullong(1));
            std::string text;
            if (cell_text(c, text)) {
                if (col + crep > kMaxCols) return fail(too_big(fmt::format("lebih dari {} kolom", kMaxCols)));
                TK_TRY(budget.take(crep, text.size()));
                for (uint64_t k = 0; k < crep; ++k) line.push_back({0, static_cast<uint32_t>(col + k), text});
            }
            col += crep;
        }
        if (!line.empty()) {
            if (row + repeat > kMaxRows) return fail(too_big(fmt::format("lebih dari {} baris", kMaxRows)));
            // The first copy is already charged, cell by cell.
            if (repeat > 1)
                for (const auto& cell : line) TK_TRY(budget.take(repeat - 1, cell.text.size()));
            for (uint64_t k = 0; k < repeat; ++k)
                for (const auto& cell : line) cells.push_back({static_cast<uint32_t>(row + k), cell.col, cell.text});
        }
        row += repeat;
    }
    return {};
}

}  // namespace

Result<Workbook> ods_open(const std::string& path) {
    TK_ASSIGN(ZipArchive zip, ZipArchive::open(path));
    if (!zip.has("content.xml")) return fail("bukan buku kerja ODS: bagian content.xml tidak ada");
    TK_ASSIGN(auto doc, zip_xml_part(zip, "content.xml"));
    auto body = xml_child(xml_child(*doc, "document-content"), "body");
    auto sheet_root = xml_child(body, "spreadsheet");
    if (!sheet_root) return fail("bukan buku kerja ODS: isinya bukan lembar kerja");
    Workbook out;
    std::vector<pugi::xml_node> tables;
    for (auto t : sheet_root.children()) {
        if (xml_local_name(t) != "table") continue;
        out.sheets.push_back(xml_attr(t, "name").value());
        tables.push_back(t);
    }
    out.open_sheet = [doc, tables](size_t index) -> Result<std::unique_ptr<SheetCells>> {
        if (index >= tables.size()) return fail("sheet tidak ada");
        std::vector<WorkbookCell> cells;
        uint64_t row = 0;
        SheetBudget budget;
        TK_TRY(rows_of(tables[index], row, cells, budget));
        return sheet_cells_from(std::move(cells));
    };
    return out;
}

}  // namespace tk
