// XLSX (and XLSM, XLAM): a ZIP of XML parts. The workbook part lists the
// sheets and names each sheet's part through its relationships; texts live
// in the shared-string table. A date is a number whose cell style names a
// date format, so the styles part is read for the format of every style.
#include <charconv>
#include <memory>
#include <optional>

#include <fmt/format.h>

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
                total += item.size();
                if (total > kSheetMaxTextBytes)
                    return fail(Error("Lembar terlalu besar untuk dibaca")
                                    .caused_by(fmt::format("teks bersama lebih dari {} MiB", kSheetMaxTextBytes >> 20)));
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
    for (auto xf : xml_child(sheet, "cellXfs").children()) {
        if (xml_local_name(xf) != "xf") continue;
        uint32_t id = xf.attribute("numFmtId").as_uint();
        std::string code;
        for (const auto& [fid, c] : codes)
            if (fid == id) code = c;
        out.push_back(number_format_shape(id, code));
    }
    return out;
}

struct SheetContext {
    std::vector<std::string> strings;
    std::vector<SerialShape> shapes;
    bool epoch_1904 = false;
};

Result<std::vector<WorkbookCell>> sheet_cells(const ZipArchive& zip, const std::string& part, const SheetContext& book) {
    std::vector<WorkbookCell> cells;
    SheetBudget budget;
    if (!zip.has(part)) return fail(fmt::format("bagian \"{}\" tidak ada", part));
    TK_ASSIGN(std::string bytes, zip.read(part));
    XmlPull pull(bytes);
    uint32_t next_row = 0, next_col = 0, row = 0;
    bool in_data = false, in_cell = false, in_v = false, in_is = false, has_v = false, in_t = false;
    int phonetic = 0;
    std::string type, ref, value, inline_text;
    uint32_t style = 0;

    auto cell_done = [&]() -> Status {
        uint32_t cr = row, cc = next_col;
        if (!ref.empty() && !cell_ref_parse(ref, cr, cc))
            return fail(fmt::format("alamat sel \"{}\" tidak sah", ref));
        next_col = cc + 1;
        WorkbookCell cell{cr, cc, {}};
        if (type == "inlineStr") {
            if (!in_is && inline_text.empty() && !has_v) return {};
            cell.text = utf8_trim(inline_text);
        } else if (!has_v) {
            return {};  // formatted but empty
        } else if (type == "s") {
            size_t idx = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), idx);
            if (ec != std::errc() || end != value.data() + value.size() || idx >= book.strings.size())
                return fail(fmt::format("sel {}: nomor teks bersama \"{}\" tidak ada", ref, value));
            cell.text = utf8_trim(book.strings[idx]);
        } else if (type == "str") {
            cell.text = utf8_trim(value);
        } else if (type == "b") {
            cell.text = value == "1" || value == "true" ? "true" : "false";
        } else if (type == "e") {
            // An error value holds a place in the sheet but no text.
        } else if (type == "d") {
            cell.text = value;
        } else {
            TK_ASSIGN(double num, number_parse(value, cr, cc));
            SerialShape shape = style < book.shapes.size() ? book.shapes[style] : SerialShape::number;
            cell.text = cell_serial_text(num, shape, book.epoch_1904);
        }
        TK_TRY(budget.take(1, cell.text.size()));
        cells.push_back(std::move(cell));
        return {};
    };

    for (;;) {
        TK_ASSIGN(XmlEvent e, pull.next());
        if (e.kind == XmlEventKind::eof) break;
        const bool opens = e.kind == XmlEventKind::start || e.kind == XmlEventKind::empty;
        std::string_view ln = xml_local(e.name);
        if (opens && ln == "sheetData") {
            in_data = e.kind == XmlEventKind::start;
        } else if (e.kind == XmlEventKind::end && ln == "sheetData") {
            in_data = false;
        } else if (!in_data) {
            continue;
        } else if (opens && ln == "row") {
            row = next_row;
            if (auto ra = xml_attr_find(e.attrs, "r")) {
                unsigned long long v = 0;
                auto [end, ec] = std::from_chars(ra->data(), ra->data() + ra->size(), v);
                if (ec != std::errc() || v == 0 || v > (1u << 24))
                    return fail(fmt::format("nomor baris \"{}\" tidak sah", *ra));
                row = static_cast<uint32_t>(v - 1);
            }
            next_row = row + 1;
            next_col = 0;
        } else if (opens && ln == "c") {
            type = xml_attr_text(e.attrs, "t");
            ref = xml_attr_text(e.attrs, "r");
            std::string s = xml_attr_text(e.attrs, "s");
            style = 0;
            std::from_chars(s.data(), s.data() + s.size(), style);
            value.clear();
            inline_text.clear();
            has_v = in_is = false;
            phonetic = 0;
            if (e.kind == XmlEventKind::empty) TK_TRY(cell_done());
            else in_cell = true;
        } else if (!in_cell) {
            continue;
        } else if (e.kind == XmlEventKind::end && ln == "c") {
            in_cell = false;
            TK_TRY(cell_done());
        } else if (ln == "v") {
            if (e.kind == XmlEventKind::start) in_v = has_v = true;
            else if (e.kind == XmlEventKind::empty) has_v = true;
            else in_v = false;
        } else if (ln == "is" && opens) {
            in_is = true;
        } else if (ln == "rPh") {
            phonetic += e.kind == XmlEventKind::start ? 1 : e.kind == XmlEventKind::end ? -1 : 0;
        } else if (ln == "t" && in_is) {
            in_t = e.kind == XmlEventKind::start && phonetic == 0;
        } else if (e.kind == XmlEventKind::text || e.kind == XmlEventKind::cdata) {
            if (!in_v && !in_t) continue;
            std::string piece;
            if (e.kind == XmlEventKind::cdata) {
                piece = e.text;
            } else {
                TK_ASSIGN(piece, text_of(e.text));
            }
            (in_v ? value : inline_text) += piece;
        }
    }
    return cells;
}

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

    auto context = std::make_shared<std::optional<SheetContext>>();
    out.read_sheet = [zip, parts, sst_part, styles_part, epoch_1904,
                      context](size_t index) -> Result<std::vector<WorkbookCell>> {
        if (index >= parts.size()) return fail("sheet tidak ada");
        if (parts[index].empty()) return fail(fmt::format("bagian sheet ke-{} tidak ditemukan", index + 1));
        if (!*context) {
            SheetContext loaded;
            TK_ASSIGN(loaded.strings, shared_strings(zip, sst_part));
            TK_ASSIGN(loaded.shapes, style_shapes(zip, styles_part));
            loaded.epoch_1904 = epoch_1904;
            *context = std::move(loaded);
        }
        return sheet_cells(zip, parts[index], **context);
    };
    return out;
}

}  // namespace tk
