// The cells of an XLS sheet that freexl leaves out or reads wrongly: the
// stored result of every formula (number, text, boolean or error) and the
// boolean cells, read from the BIFF8 workbook stream inside the compound
// file. Numbers are shaped by their cell's format, so a formula giving a
// date reads as a date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/error.h"

namespace tk {

// Cell texts keyed by row << 16 | column. `sheet_names` are the worksheet
// names freexl listed, `index` the one wanted; the sheet is found among the
// stream's sheets by those names in order. A workbook older than BIFF8 gives
// no cells (freexl's reading stands).
Result<std::unordered_map<uint32_t, std::string>> xls_formula_cells(std::string_view file_bytes,
                                                                   const std::vector<std::string>& sheet_names,
                                                                   size_t index);

// The same over the BIFF8 workbook stream itself (what the compound file
// holds under "Workbook").
std::unordered_map<uint32_t, std::string> xls_stream_formula_cells(std::string_view stream,
                                                                   const std::vector<std::string>& sheet_names,
                                                                   size_t index);

}  // namespace tk
