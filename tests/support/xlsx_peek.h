// Reads back a workbook written by the XLSX export, for tests: the sheet
// names in order, each sheet's cell texts by row and column, and the raw
// XML of a sheet (panes, filters, column widths).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tk::testing {

struct XlsxPeek {
    std::vector<std::string> sheets;
    // Rows as cell texts; a missing cell before the last one of its row is "".
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    std::map<std::string, std::string> sheet_xml;
    std::string styles_xml;
    bool ok = false;
    std::string error;
};

XlsxPeek xlsx_peek(const std::filesystem::path& file);

}  // namespace tk::testing
