// The spreadsheet side of the table reader: one small reader per workbook
// kind, all giving the same thing: the sheet names in workbook order and,
// per sheet, the cells that hold a value with their positions and texts.
// Turning cells into rows (the used rectangle) is shared, so every kind
// yields the same table for the same sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace tk {

struct WorkbookCell {
    uint32_t row = 0;  // from 0
    uint32_t col = 0;  // from 0
    std::string text;
};

struct Workbook {
    std::vector<std::string> sheets;
    // The valued cells of sheet `index` (any order); a failure carries the
    // reader's own description.
    std::function<Result<std::vector<WorkbookCell>>(size_t index)> read_sheet;
};

// Each opener fails with the reader's description of the fault (the caller
// puts "Gagal membuka {}" in front).
Result<Workbook> xls_open(const std::string& path);
Result<Workbook> xlsx_open(const std::string& path);
Result<Workbook> xlsb_open(const std::string& path);
Result<Workbook> ods_open(const std::string& path);

// A number cell as text: whole numbers below 10^15 as integer digits,
// everything else as the shortest decimal that reads back to the same
// double, never with an exponent.
std::string cell_number_text(double value);

// Sheet rows from the used rectangle of the cells: the smallest rectangle
// holding them all, one text per column, "" where no cell is. Fails with
// "Lembar terlalu besar untuk dibaca" when the rectangle would not fit in
// memory (a damaged or hostile file with a cell far out).
Result<std::vector<std::vector<std::string>>> workbook_rows(std::vector<WorkbookCell> cells);

// Spreadsheet cell reference ("C4") to row and column from 0; false when it
// is not one.
bool cell_ref_parse(std::string_view ref, uint32_t& row, uint32_t& col);

}  // namespace tk
