/*
 * Opens an XLSX file as a zip archive and turns its XML parts into sheet names, raw sheet XML and
 * a grid of cell texts. The workbook part gives the sheets in order, its relationships part tells
 * which archive entry holds each one, and the shared strings are loaded before the sheets because
 * cells refer to them by index. When the file can't be opened or has no workbook, `error` is set
 * and `ok` stays false.
 */
#include "support/xlsx_peek.h"

#include <zip.h>

#include <pugixml.hpp>

namespace tk::testing {

namespace {

// Returns false and leaves `out` untouched when the archive has no such entry, so an optional part
// simply stays empty.
bool entry(zip_t* z, const std::string& name, std::string& out) {
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (!f) return false;
    char buf[8192];
    zip_int64_t n;
    out.clear();
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    zip_fclose(f);
    return true;
}

// "AB12" -> column 27 (0-based)
size_t column_of(const std::string& ref) {
    size_t col = 0;
    for (char c : ref) {
        if (c < 'A' || c > 'Z') break;
        // Letters count from 1, which keeps A and AA apart: AB gives 1, then 1 * 26 + 2 = 28, and
        // the subtraction at the end makes it 27.
        col = col * 26 + static_cast<size_t>(c - 'A' + 1);
    }
    return col - 1;
}

std::string text_of(pugi::xml_node si) {
    std::string out;
    // A text with mixed formatting is split over several `t` elements, which are joined here into
    // one.
    for (auto t : si.select_nodes(".//t")) out += t.node().text().get();
    return out;
}

}  // namespace

XlsxPeek xlsx_peek(const std::filesystem::path& file) {
    XlsxPeek p;
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        p.error = "not a zip file";
        return p;
    }
    std::string workbook, rels, shared;
    entry(z, "xl/styles.xml", p.styles_xml);
    if (!entry(z, "xl/workbook.xml", workbook) || !entry(z, "xl/_rels/workbook.xml.rels", rels)) {
        p.error = "no workbook part";
        zip_close(z);
        return p;
    }
    std::vector<std::string> strings;
    // Optional, since a book with only numbers or inline texts needs no string table.
    if (entry(z, "xl/sharedStrings.xml", shared)) {
        pugi::xml_document d;
        d.load_string(shared.c_str());
        for (auto si : d.child("sst").children("si")) strings.push_back(text_of(si));
    }
    pugi::xml_document wb, rl;
    wb.load_string(workbook.c_str());
    rl.load_string(rels.c_str());
    std::map<std::string, std::string> targets;
    for (auto r : rl.child("Relationships").children("Relationship"))
        targets[r.attribute("Id").value()] = r.attribute("Target").value();
    for (auto s : wb.child("workbook").child("sheets").children("sheet")) {
        const std::string name = s.attribute("name").value();
        p.sheets.push_back(name);
        std::string xml;
        entry(z, "xl/" + targets[s.attribute("r:id").value()], xml);
        p.sheet_xml[name] = xml;
        pugi::xml_document sd;
        sd.load_string(xml.c_str());
        auto& rows = p.rows[name];
        for (auto row : sd.child("worksheet").child("sheetData").children("row")) {
            const size_t r = static_cast<size_t>(row.attribute("r").as_int()) - 1;
            // Empty rows may be left out of the XML, so a first row numbered 3 lands at index 2
            // behind two empty ones.
            if (rows.size() <= r) rows.resize(r + 1);
            for (auto c : row.children("c")) {
                const size_t col = column_of(c.attribute("r").value());
                std::string value;
                const std::string type = c.attribute("t").value();
                // A cell of type `s` holds an index into the shared strings; `at` throws if the
                // table is too short.
                if (type == "s") value = strings.at(static_cast<size_t>(c.child("v").text().as_int()));
                else if (type == "inlineStr") value = text_of(c.child("is"));
                else value = c.child("v").text().get();
                if (rows[r].size() <= col) rows[r].resize(col + 1);
                rows[r][col] = value;
            }
        }
    }
    zip_close(z);
    p.ok = true;
    return p;
}

}  // namespace tk::testing
