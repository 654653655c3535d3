// XLSX (and XLSM, XLAM): a ZIP of XML parts. The workbook part lists the
// sheets and names each sheet's part through its relationships; texts live
// in the shared-string table. Styles are not read: a date cell holds its
// serial number, which is the text the table wants anyway.
#include <charconv>
#include <memory>

#include <fmt/format.h>

#include "import/workbook.h"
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

// The text of a string item: its own <t>, or the <t> of every rich run;
// phonetic hints (<rPh>) are not part of the text.
void collect_text(const pugi::xml_node& n, std::string& out) {
    for (auto c : n.children()) {
        std::string_view ln = xml_local_name(c);
        if (ln == "t") out += c.text().get();
        else if (ln == "r") collect_text(c, out);
    }
}

Result<std::vector<std::string>> shared_strings(const ZipArchive& zip, const std::string& part) {
    std::vector<std::string> out;
    if (part.empty() || !zip.has(part)) return out;
    TK_ASSIGN(auto doc, zip_xml_part(zip, part));
    for (auto si : xml_child(*doc, "sst").children()) {
        if (xml_local_name(si) != "si") continue;
        std::string text;
        collect_text(si, text);
        out.push_back(std::move(text));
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

Result<std::vector<WorkbookCell>> sheet_cells(const ZipArchive& zip, const std::string& part,
                                              const std::vector<std::string>& strings) {
    std::vector<WorkbookCell> cells;
    if (!zip.has(part)) return fail(fmt::format("bagian \"{}\" tidak ada", part));
    TK_ASSIGN(auto doc, zip_xml_part(zip, part));
    auto data = xml_child(xml_child(*doc, "worksheet"), "sheetData");  // a chart sheet has none
    uint32_t next_row = 0;
    for (auto row : data.children()) {
        if (xml_local_name(row) != "row") continue;
        uint32_t r = next_row;
        if (auto ra = row.attribute("r")) {
            unsigned long long v = ra.as_ullong();
            if (v == 0 || v > (1u << 24)) return fail(fmt::format("nomor baris \"{}\" tidak sah", ra.value()));
            r = static_cast<uint32_t>(v - 1);
        }
        next_row = r + 1;
        uint32_t next_col = 0;
        for (auto c : row.children()) {
            if (xml_local_name(c) != "c") continue;
            uint32_t cr = r, cc = next_col;
            if (auto ref = c.attribute("r"); ref && !cell_ref_parse(ref.value(), cr, cc))
                return fail(fmt::format("alamat sel \"{}\" tidak sah", ref.value()));
            next_col = cc + 1;
            std::string_view type = c.attribute("t").value();
            auto v = xml_child(c, "v");
            std::string_view vt = v.text().get();
            WorkbookCell cell{cr, cc, {}};
            if (type == "inlineStr") {
                auto is = xml_child(c, "is");
                if (!is) continue;
                collect_text(is, cell.text);
                cell.text = utf8_trim(cell.text);
            } else if (!v) {
                continue;  // formatted but empty
            } else if (type == "s") {
                size_t idx = 0;
                auto [end, ec] = std::from_chars(vt.data(), vt.data() + vt.size(), idx);
                if (ec != std::errc() || end != vt.data() + vt.size() || idx >= strings.size())
                    return fail(fmt::format("sel {}: nomor teks bersama \"{}\" tidak ada", c.attribute("r").value(), vt));
                cell.text = utf8_trim(strings[idx]);
            } else if (type == "str") {
                cell.text = utf8_trim(vt);
            } else if (type == "b") {
                cell.text = vt == "1" || vt == "true" ? "true" : "false";
            } else if (type == "e") {
                // An error value holds a place in the sheet but no text.
            } else if (type == "d") {
                cell.text = vt;
            } else {
                TK_ASSIGN(double num, number_parse(vt, cr, cc));
                cell.text = cell_number_text(num);
            }
            cells.push_back(std::move(cell));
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
    std::string sst_part;
    for (const auto& r : rels)
        if (r.type.ends_with("/sharedStrings")) sst_part = r.target;
    if (sst_part.empty() && zip.has("xl/sharedStrings.xml")) sst_part = "xl/sharedStrings.xml";

    auto strings = std::make_shared<std::vector<std::string>>();
    auto strings_loaded = std::make_shared<bool>(false);
    out.read_sheet = [zip, parts, sst_part, strings, strings_loaded](size_t index) -> Result<std::vector<WorkbookCell>> {
        if (index >= parts.size()) return fail("sheet tidak ada");
        if (parts[index].empty()) return fail(fmt::format("bagian sheet ke-{} tidak ditemukan", index + 1));
        if (!*strings_loaded) {
            TK_ASSIGN(*strings, shared_strings(zip, sst_part));
            *strings_loaded = true;
        }
        return sheet_cells(zip, parts[index], *strings);
    };
    return out;
}

}  // namespace tk
