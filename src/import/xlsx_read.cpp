// XLSX (and XLSM, XLAM): a ZIP of XML parts. The workbook part lists the
// sheets and names each sheet's part through its relationships; texts live
// in the shared-string table. A date is a number whose cell style names a
// date format, so the styles part is read for the format of every style.
#include <charconv>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "import/book_cells.h"
#include "import/workbook.h"
#include "import/xml_pull.h"
#include "import/zip_xml.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// "xl/" + "worksheets/sheet1.xml", or an absolute "/xl/..." target.
std::string part_resolve(const std::string& base_dir, std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : base_dir + std::string(target);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        std::string seg = joined.substr(start, slash - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string dir_of(const std::string& part) {
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

std::string rels_of(const std::string& part) {
    size_t slash = part.rfind('/');
    std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return dir + "_rels/" + file + ".rels";
}

struct Relationship {
    std::string id, type, target;  // target resolved to a part name
};

Result<std::vector<Relationship>> relationships(const ZipArchive& zip, const std::string& part) {
    std::vector<Relationship> out;
    std::string rels = rels_of(part);
    if (!zip.has(rels)) return out;
    TK_ASSIGN(auto doc, zip_xml_part(zip, rels));
    for (auto r : xml_child(*doc, "Relationships").children()) {
        if (xml_local_name(r) != "Relationship") continue;
        if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
        out.push_back({r.attribute("Id").value(), r.attribute("Type").value(),
                       part_resolve(dir_of(part), r.attribute("Target").value())});
    }
    return out;
}

Result<double> number_parse(std::string_view text, uint32_t row, uint32_t col) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return fail(fmt::format("nilai angka \"{}\" tidak sah di baris {} kolom {}", text, row + 1, col + 1));
    return v;
}

// Shared texts and sheets are read by a pull reader over the inflated part
// rather than into a document tree: a tree costs a few hundred bytes per
// cell, which a large sheet would multiply into gigabytes.

Result<std::string> text_of(std::string_view raw) {
    auto text = xml_unescape(raw);
    if (!text) return fail("teks sel bukan UTF-8 yang sah atau memuat entitas yang tidak dikenal");
    return std::move(*text);
}

// The string items: each item's own <t>, or the <t> of every rich run;
// phonetic hints (<rPh>) are not part of the text.
Result<std::vector<std::string>> shared_strings(const ZipArchive& zip, const std::string& part) {
    std::vector<std::string> out;
    if (part.empty() || !zip.has(part)) return out;
    TK_ASSIGN(std::string bytes, zip.read(part));
    XmlPull pull(bytes);
    std::string item;
    bool in_item = false, in_t = false;
    int phonetic = 0;
    uint64_t total = 0;
    for (;;) {
        TK_ASSIGN(XmlEvent e, pull.next());
        if (e.kind == XmlEventKind::eof) break;
        std::string_view ln = xml_local(e.name);
        if (e.kind == XmlEventKind::start) {
            if (ln == "si") in_item = true, item.clear();
            else if (ln == "rPh") ++phonetic;
            else if (ln == "t") in_t = in_item && phonetic == 0;
        } else if (e.kind == XmlEventKind::empty && ln == "si") {
            out.emplace_back();
        } else if (e.kind == XmlEventKind::end) {
            if (ln == "t") in_t = false;
            else if (ln == "rPh") --phonetic;
            else if (ln == "si" && in_item) {
                in_item = false;
                TK_TRY(shared_text_charge(total, item.size()));
                out.push_back(std::move(item));
                item.clear();
            }
        } else if (in_t && (e.kind == XmlEventKind::text || e.kind == XmlEventKind::cdata)) {
            if (e.kind == XmlEventKind::cdata) item += e.text;
            else {
                TK_ASSIGN(std::string t, text_of(e.text));
                item += t;
            }
        }
    }
    return out;
}

// The number-format shape of every cell style (the "s" of a cell), from the
// styles part: cellXfs names a format id, numFmts holds the written codes.
Result<std::vector<SerialShape>> style_shapes(const ZipArchive& zip, const std::string& part) {
    std::vector<SerialShape> out;
    if (part.empty() || !zip.has(part)) return out;
    TK_ASSIGN(auto doc, zip_xml_part(zip, part));
    auto sheet = xml_child(*doc, "styleSheet");
    std::vector<std::pair<uint32_t, std::string>> codes;
    for (auto f : xml_child(sheet, "numFmts").children())
        if (xml_local_name(f) == "numFmt")
            codes.emplace_back(f.attribute("numFmtId").as_uint(), f.attribute("formatCode").value());
    std::vector<uint32_t> ids;
    for (auto xf : xml_child(sheet, "cellXfs").children())
        if (xml_local_name(xf) == "xf") ids.push_back(xf.attribute("numFmtId").as_uint());
    return style_shapes_from(ids, codes);
}

// A sheet part parsed as its cells are taken: the inflated part and the
// pull reader's place in it, never a list of the cells.
class XlsxCells : public SheetCells {
public:
    XlsxCells(std::string bytes, std::shared_ptr<const BookContext> book)
        : bytes_(std::move(bytes)), pull_(bytes_), book_(std::move(book)) {}

    Result<bool> next(WorkbookCell& out) override {
        for (;;) {
            TK_ASSIGN(XmlEvent e, pull_.next());
            if (e.kind == XmlEventKind::eof) return false;
            const bool opens = e.kind == XmlEventKind::start || e.kind == XmlEventKind::empty;
            std::string_view ln = xml_local(e.name);
            if (opens && ln == "sheetData") {
                in_data_ = e.kind == XmlEventKind::start;
            } else if (e.kind == XmlEventKind::end && ln == "sheetData") {
                in_data_ = false;
            } else if (!in_data_) {
                continue;
            } else if (opens && ln == "row") {
                row_ = next_row_;
                if (auto ra = xml_attr_find(e.attrs, "r")) {
                    unsigned long long v = 0;
                    auto [end, ec] = std::from_chars(ra->data(), ra->data() + ra->size(), v);
                    if (ec != std::errc() || v == 0 || v > (1u << 24))
                        return fail(fmt::format("nomor baris \"{}\" tidak sah", *ra));
                    row_ = static_cast<uint32_t>(v - 1);
                }
                next_row_ = row_ + 1;
                next_col_ = 0;
            } else if (opens && ln == "c") {
                // Split once: a cell has three attributes to look up.
                xml_attrs_into(e.attrs, attrs_);
                type_ = xml_attr_text_in(attrs_, "t");
                ref_ = xml_attr_text_in(attrs_, "r");
                std::string s = xml_attr_text_in(attrs_, "s");
                style_ = 0;
                std::from_chars(s.data(), s.data() + s.size(), style_);
                value_.clear();
                inline_text_.clear();
                has_v_ = in_is_ = false;
                phonetic_ = 0;
                if (e.kind == XmlEventKind::empty) {
                    TK_ASSIGN(bool valued, cell_done(out));
                    if (valued) return true;
                } else {
                    in_cell_ = true;
                }
            } else if (!in_cell_) {
                continue;
            } else if (e.kind == XmlEventKind::end && ln == "c") {
                in_cell_ = false;
                TK_ASSIGN(bool valued, cell_done(out));
                if (valued) return true;
            } else if (ln == "v") {
                if (e.kind == XmlEventKind::start) in_v_ = has_v_ = true;
                else if (e.kind == XmlEventKind::empty) has_v_ = true;
                else in_v_ = false;
            } else if (ln == "is" && opens) {
                in_is_ = true;
            } else if (ln == "rPh") {
                phonetic_ += e.kind == XmlEventKind::start ? 1 : e.kind == XmlEventKind::end ? -1 : 0;
            } else if (ln == "t" && in_is_) {
                in_t_ = e.kind == XmlEventKind::start && phonetic_ == 0;
            } else if (e.kind == XmlEventKind::text || e.kind == XmlEventKind::cdata) {
                if (!in_v_ && !in_t_) continue;
                std::string piece;
                if (e.kind == XmlEventKind::cdata) {
                    piece = e.text;
                } else {
                    TK_ASSIGN(piece, text_of(e.text));
                }
                (in_v_ ? value_ : inline_text_) += piece;
            }
        }
    }

private:
    // The cell just closed; false for one that holds no value.
    Result<bool> cell_done(WorkbookCell& out) {
        uint32_t cr = row_, cc = next_col_;
        if (!ref_.empty() && !cell_ref_parse(ref_, cr, cc))
            return fail(fmt::format("alamat sel \"{}\" tidak sah", ref_));
        next_col_ = cc + 1;
        std::string text;
        if (type_ == "inlineStr") {
            if (!in_is_ && inline_text_.empty() && !has_v_) return false;
            text = stored_text(inline_text_);
        } else if (!has_v_) {
            return false;  // formatted but empty
        } else if (type_ == "s") {
            size_t idx = 0;
            auto [end, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), idx);
            std::optional<std::string> shared;
            if (ec == std::errc() && end == value_.data() + value_.size()) shared = book_->shared_text(idx);
            if (!shared) return fail(fmt::format("sel {}: nomor teks bersama \"{}\" tidak ada", ref_, value_));
            text = std::move(*shared);
        } else if (type_ == "str") {
            text = stored_text(value_);
        } else if (type_ == "b") {
            text = stored_bool_text(value_ == "1" || value_ == "true");
        } else if (type_ == "e") {
            // An error value holds a place in the sheet but no text.
        } else if (type_ == "d") {
            text = value_;
        } else {
            TK_ASSIGN(double num, number_parse(value_, cr, cc));
            text = book_->number_text(num, style_);
        }
        TK_TRY(budget_.take(1, text.size()));
        out.row = cr;
        out.col = cc;
        out.text = std::move(text);
        return true;
    }

    std::string bytes_;
    XmlPull pull_;
    std::shared_ptr<const BookContext> book_;
    SheetBudget budget_;
    uint32_t next_row_ = 0, next_col_ = 0, row_ = 0;
    bool in_data_ = false, in_cell_ = false, in_v_ = false, in_is_ = false, has_v_ = false, in_t_ = false;
    int phonetic_ = 0;
    std::string type_, ref_, value_, inline_text_;
    std::vector<XmlAttr> attrs_;
    uint32_t style_ = 0;
};

}  // namespace

Result<Workbook> xlsx_open(const std::string& path) {
    TK_ASSIGN(ZipArchive zip, ZipArchive::open(path));
    std::string book = "xl/workbook.xml";
    if (zip.has("_rels/.rels")) {
        TK_ASSIGN(auto root, zip_xml_part(zip, "_rels/.rels"));
        for (auto r : xml_child(*root, "Relationships").children())
            if (std::string_view(r.attribute("Type").value()).ends_with("/officeDocument"))
                book = part_resolve("", r.attribute("Target").value());
    }
    if (!zip.has(book) || !book.ends_with(".xml")) return fail("bukan buku kerja XLSX: bagian workbook.xml tidak ada");
    TK_ASSIGN(auto doc, zip_xml_part(zip, book));
    TK_ASSIGN(auto rels, relationships(zip, book));

    auto sheets_node = xml_child(xml_child(*doc, "workbook"), "sheets");
    Workbook out;
    std::vector<std::string> parts;
    for (auto s : sheets_node.children()) {
        if (xml_local_name(s) != "sheet") continue;
        out.sheets.push_back(s.attribute("name").value());
        std::string_view rid = xml_attr(s, "id").value();
        std::string target;
        for (const auto& r : rels)
            if (r.id == rid) target = r.target;
        parts.push_back(std::move(target));
    }
    std::string sst_part, styles_part;
    for (const auto& r : rels) {
        if (r.type.ends_with("/sharedStrings")) sst_part = r.target;
        if (r.type.ends_with("/styles")) styles_part = r.target;
    }
    if (sst_part.empty() && zip.has("xl/sharedStrings.xml")) sst_part = "xl/sharedStrings.xml";
    if (styles_part.empty() && zip.has("xl/styles.xml")) styles_part = "xl/styles.xml";
    auto pr = xml_child(xml_child(*doc, "workbook"), "workbookPr");
    std::string_view date1904 = pr.attribute("date1904").value();
    const bool epoch_1904 = date1904 == "1" || date1904 == "true";

    out.streams = true;
    out.open_sheet = book_sheet_opener(
        std::move(parts),
        [zip, sst_part, styles_part, epoch_1904]() -> Result<BookContext> {
            BookContext loaded;
            TK_ASSIGN(loaded.strings, shared_strings(zip, sst_part));
            TK_ASSIGN(loaded.shapes, style_shapes(zip, styles_part));
            loaded.epoch_1904 = epoch_1904;
            return loaded;
        },
        [zip](size_t, const std::string& part,
              std::shared_ptr<const BookContext> book) -> Result<std::unique_ptr<SheetCells>> {
            if (!zip.has(part)) return fail(fmt::format("bagian \"{}\" tidak ada", part));
            TK_ASSIGN(std::string bytes, zip.read(part));
            return std::make_unique<XlsxCells>(std::move(bytes), std::move(book));
        });
    return out;
}

}  // namespace tk
