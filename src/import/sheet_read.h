// One table file read whole into memory: the sheet names, the sheet read and
// its rows as cell texts. The first row is the header row; no consumer gets
// a separate header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace tk {

struct SheetData {
    std::vector<std::string> sheets;  // "CSV" alone for delimited text
    std::string sheet;
    std::vector<std::vector<std::string>> rows;  // rows keep their own lengths
};

// Reads ".csv", ".tsv" and ".txt" files (any letter case) as delimited text:
// UTF-8, or ISO-8859-1 when the bytes are not valid UTF-8; the delimiter is
// the comma, tab or semicolon that the first line holds most of. `sheet`
// names the wanted sheet of a workbook and is ignored for delimited text.
Result<SheetData> sheet_read(const std::string& path, const std::string& sheet);

// The delimited-text part of the reader, on text already in memory (UTF-8).
Result<std::vector<std::vector<std::string>>> delimited_text_parse(std::string_view text);

}  // namespace tk
