// ODS: a ZIP whose content.xml holds every sheet as a table of rows and
// cells. Runs of equal rows or cells are written once with a repeat count;
// empty runs (often to the sheet's last row) only move the position.
//
// content.xml is inflated once and pulled, never built into a tree: a sheet
// hands out its cells as they are parsed, holding the part and one row.
#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/workbook.h"
#include "import/xls_biff.h"
#include "import/xml_pull.h"
#include "import/zip_archive.h"
#include "import/zip_xml.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// The sheet limits of current spreadsheet programs; repeat counts beyond
// them come only from damaged files.
constexpr uint64_t kMaxRows = 1u << 20;
constexpr uint64_t kMaxCols = 1u << 14;

Error too_big(std::string why) { return Error("Lembar terlalu besar untuk dibaca").caused_by(std::move(why)); }

// Character data as a cell gives it: line ends written as CR LF or CR read
// as LF, the predefined entities and character references decoded.
std::string char_data(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            text += raw[i];
            continue;
        }
        text += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
    auto decoded = xml_text_decode(text);
    return decoded ? std::move(*decoded) : text;
}

// A count attribute ("number-columns-repeated", "c"): at least one, and one
// when it is absent or not a number.
uint64_t count_attr(std::string_view attrs, std::string_view local) {
    auto v = xml_attr_find(attrs, local);
    if (!v) return 1;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec != std::errc()) return 1;
    return std::max<uint64_t>(1, n);
}

// The value of the attribute with exactly this qualified name.
std::optional<std::string> attr_exact(std::string_view attrs, std::string_view qualified) {
    for (const auto& a : xml_attrs(attrs))
        if (a.name == qualified) return xml_unescape(a.raw).value_or("");
    return std::nullopt;
}

// The cell's text from its attributes and paragraphs, or false when it
// holds no value.
bool cell_text(std::string_view attrs, bool any_paragraph, const std::string& paragraphs, std::string& out) {
    const std::string type = xml_attr_text(attrs, "value-type");
    // A formula that ends in an error is stored as an empty string whose
    // extension attribute says so; like an error cell elsewhere it holds a
    // place but no text.
    if (attr_exact(attrs, "calcext:value-type").value_or("") == "error") {
        out.clear();
        return true;
    }
    if (type == "float" || type == "percentage" || type == "currency") {
        const std::string v = xml_attr_text(attrs, "value");
        double d = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        if (ec == std::errc() && end == v.data() + v.size()) {
            out = cell_number_text(d);
            return true;
        }
        // No usable number: fall back to the text the cell shows.
    } else if (type == "date") {
        out = xml_attr_text(attrs, "date-value");
        return true;
    } else if (type == "time") {
        // Clock text, as the other formats give a time cell.
        out = ods_time_text(xml_attr_text(attrs, "time-value"));
        return true;
    } else if (type == "boolean") {
        const std::string v = xml_attr_text(attrs, "boolean-value");
        out = v == "true" || v == "1" ? "true" : "false";
        return true;
    } else if (type == "string") {
        if (auto sv = xml_attr_find(attrs, "string-value")) {
            out = utf8_trim(*sv);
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
class OdsCells : public SheetCells {
public:
    OdsCells(std::shared_ptr<const std::string> bytes, size_t index)
        : bytes_(std::move(bytes)), pull_(*bytes_), index_(index) {}

    Result<bool> next(WorkbookCell& out) override {
        for (;;) {
            if (give_ < line_.size() * copies_) {
                const auto& cell = line_[give_ % line_.size()];
                out.row = static_cast<uint32_t>(line_row_ + give_ / line_.size());
                out.col = cell.col;
                out.text = cell.text;
                ++give_;
                return true;
            }
            if (done_) return false;
            TK_TRY(step());
        }
    }

private:
    // What an open element is to the reading, innermost last.
    enum class Role { other, spreadsheet, rows, row, cell, paragraph, inside, skipped };

    Role parent() const { return roles_.empty() ? Role::other : roles_.back(); }

    // Reads one event; a finished row is left in line_ for next().
    Status step() {
        TK_ASSIGN(XmlEvent e, pull_.next());
        switch (e.kind) {
            case XmlEventKind::eof:
                done_ = true;
                return {};
            case XmlEventKind::start:
            case XmlEventKind::empty: {
                const Role role = role_of(xml_local(e.name), e.attrs);
                TK_TRY(opened(role, e.attrs));
                if (e.kind == XmlEventKind::start) roles_.push_back(role);
                else TK_TRY(closed(role));
                return {};
            }
            case XmlEventKind::end: {
                if (roles_.empty()) return {};
                const Role role = roles_.back();
                roles_.pop_back();
                return closed(role);
            }
            // Inside a paragraph white space is text, also between two
            // spans ("<span>Ficus</span> <span>benjamina</span>").
            case XmlEventKind::text:
                if (in_paragraph()) paragraph_ += char_data(e.text);
                return {};
            case XmlEventKind::cdata:
                if (in_paragraph()) paragraph_ += e.text;
                return {};
        }
        return {};
    }

    Role role_of(std::string_view ln, std::string_view attrs) {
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
                const uint64_t count = count_attr(attrs, "c");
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

    Status opened(Role role, std::string_view attrs) {
        if (role == Role::row) {
            row_repeat_ = count_attr(attrs, "number-rows-repeated");
            line_.clear();
            give_ = 0;
            copies_ = 0;
            col_ = 0;
        } else if (role == Role::cell) {
            cell_attrs_.assign(attrs);
            cell_repeat_ = count_attr(attrs, "number-columns-repeated");
            paragraphs_.clear();
            any_paragraph_ = false;
        } else if (role == Role::paragraph) {
            if (any_paragraph_) paragraphs_ += '\n';
            any_paragraph_ = true;
            paragraph_.clear();
        }
        return {};
    }

    bool in_paragraph() const { return parent() == Role::paragraph || parent() == Role::inside; }

    Status closed(Role role) {
        if (role == Role::paragraph) {
            paragraphs_ += paragraph_;
        } else if (role == Role::cell) {
            std::string value;
            if (cell_text(cell_attrs_, any_paragraph_, paragraphs_, value)) {
                if (col_ + cell_repeat_ > kMaxCols) return fail(too_big(fmt::format("lebih dari {} kolom", kMaxCols)));
                TK_TRY(budget_.take(cell_repeat_, value.size()));
                for (uint64_t k = 0; k < cell_repeat_; ++k)
                    line_.push_back({0, static_cast<uint32_t>(col_ + k), value});
            }
            col_ += cell_repeat_;
        } else if (role == Role::row) {
            if (!line_.empty()) {
                if (row_ + row_repeat_ > kMaxRows) return fail(too_big(fmt::format("lebih dari {} baris", kMaxRows)));
                // The first copy is already charged, cell by cell.
                if (row_repeat_ > 1)
                    for (const auto& cell : line_) TK_TRY(budget_.take(row_repeat_ - 1, cell.text.size()));
                line_row_ = row_;
                copies_ = row_repeat_;
                give_ = 0;
            }
            row_ += row_repeat_;
        } else if (role == Role::rows && roles_.size() == 3) {
            // The sheet asked for has ended; nothing after it is read.
            done_ = true;
        }
        return {};
    }

    std::shared_ptr<const std::string> bytes_;
    XmlPull pull_;
    size_t index_;
    size_t tables_seen_ = 0;
    std::vector<Role> roles_;
    bool done_ = false;
    SheetBudget budget_;
    uint64_t row_ = 0, row_repeat_ = 1, col_ = 0, cell_repeat_ = 1;
    std::string cell_attrs_, paragraphs_, paragraph_;
    bool any_paragraph_ = false;
    // The row just read, handed out `copies_` times from `line_row_` on.
    std::vector<WorkbookCell> line_;
    uint64_t line_row_ = 0, copies_ = 0, give_ = 0;
};

// The names of the sheets, in order; the whole part is read once, so a part
// that is not XML or ends early is refused at the opening.
Result<std::vector<std::string>> sheet_names(const std::string& bytes) {
    XmlPull pull(bytes);
    std::vector<std::string> names;
    bool spreadsheet = false, any = false;
    for (;;) {
        auto e = pull.next();
        if (!e) return fail(Error("bagian \"content.xml\" bukan XML yang sah").caused_by(e.error().text()));
        if (e->kind == XmlEventKind::eof) break;
        if (e->kind != XmlEventKind::start && e->kind != XmlEventKind::empty) continue;
        any = true;
        const auto& open = pull.open();
        // After a start tag the element itself is the last one open.
        const size_t depth = open.size() - (e->kind == XmlEventKind::start ? 1 : 0);
        const std::string_view ln = xml_local(e->name);
        if (depth == 2 && ln == "spreadsheet" && xml_local(open[0]) == "document-content" &&
            xml_local(open[1]) == "body")
            spreadsheet = true;
        if (depth == 3 && ln == "table" && xml_local(open[2]) == "spreadsheet")
            names.push_back(xml_attr_text(e->attrs, "name"));
    }
    if (auto ended = xml_pull_finished(pull, any); !ended)
        return fail(Error("bagian \"content.xml\" bukan XML yang sah").caused_by(ended.error().text()));
    if (!spreadsheet) return fail("bukan buku kerja ODS: isinya bukan lembar kerja");
    return names;
}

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
    TK_ASSIGN(std::string read, zip.read("content.xml"));
    auto bytes = std::make_shared<const std::string>(std::move(read));
    Workbook out;
    TK_ASSIGN(out.sheets, sheet_names(*bytes));
    const size_t count = out.sheets.size();
    out.streams = true;
    out.open_sheet = [bytes, count](size_t index) -> Result<std::unique_ptr<SheetCells>> {
        if (index >= count) return fail("sheet tidak ada");
        return std::make_unique<OdsCells>(bytes, index);
    };
    return out;
}

}  // namespace tk
