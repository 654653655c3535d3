// The spreadsheet side of the table reader: one small reader per workbook
// kind, all giving the same thing: the sheet names in workbook order and,
// per sheet, the cells that hold a value with their positions and texts.
// Turning cells into rows (the used rectangle) is shared, so every kind
// yields the same table for the same sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// The valued cells of one sheet, handed out one at a time in the order the
// file keeps them (any order; the XML and binary packages keep rows in
// order, which lets a large sheet reach its consumer without being held).
class SheetCells {
public:
    virtual ~SheetCells() = default;
    // The next valued cell; false after the last. A failure carries the
    // reader's own description.
    virtual Result<bool> next(WorkbookCell& cell) = 0;
    // The next valued cell's place, its text left empty, for a reading that
    // wants only the used rectangle: the same cells as next, and the same
    // failure as next gives first, though a fault of a text may be told only
    // after the last cell. A reader that cannot tell a valued cell without
    // making its text makes it. A reading takes its cells through one of
    // the two.
    virtual Result<bool> next_place(WorkbookCell& cell) { return next(cell); }
    // Back before the first cell over the part already read, for a second
    // reading of the same bytes; false for a reader that must be opened
    // again.
    virtual bool restart() { return false; }
};

// Cells read whole at the opening, handed out from memory.
std::unique_ptr<SheetCells> sheet_cells_from(std::vector<WorkbookCell> cells);
// Every cell that is left.
Result<std::vector<WorkbookCell>> sheet_cells_drain(SheetCells& cells);

struct Workbook {
    std::vector<std::string> sheets;
    // Opens the valued cells of sheet `index`; a failure carries the
    // reader's own description.
    std::function<Result<std::unique_ptr<SheetCells>>(size_t index)> open_sheet;
    // Whether the cells are parsed as they are taken, so that holding them
    // costs one part of the file rather than the sheet (every reader of
    // ours does; a reader that hands out a vector leaves it false).
    bool streams = false;
};

// Each opener fails with the reader's description of the fault (the caller
// puts "Gagal membuka {}" in front).
Result<Workbook> xls_open(const std::string& path);
Result<Workbook> xlsx_open(const std::string& path);
Result<Workbook> xlsb_open(const std::string& path);
Result<Workbook> ods_open(const std::string& path);

// Whether the file is the compound file in which a password keeps an XLSX,
// XLSB or other OOXML book encrypted; the zip readers ask it of a file
// they cannot open, so as to say why.
bool workbook_encrypted_container(const std::string& path);

// What a one-sheet read may build. A few bytes of a zipped workbook can
// stand for billions of cells (a repeat count, one long shared text used by
// every cell; a part that inflates a thousandfold is stopped by the ZIP
// reader's own bound); real tables stay far
// below these, and a sheet beyond them is refused before memory runs out.
inline constexpr uint64_t kSheetMaxCells = 8'000'000;         // rows x columns, repeats counted
inline constexpr uint64_t kSheetMaxTextBytes = uint64_t{256} << 20;

// The running account of one sheet read; every reader charges each valued
// cell (with its repeats) before it stores it. Fails with "Lembar terlalu
// besar untuk dibaca" and the bound that was passed.
class SheetBudget {
public:
    Status take(uint64_t cells, uint64_t text_bytes_each);

private:
    uint64_t cells_ = 0, text_ = 0;
};

// How a number format shows the serial number of a cell: spreadsheets keep
// dates, times and (in some writers) booleans as plain numbers and only the
// cell's format says what they are.
// A duration ([h]:mm:ss) counts hours past a day.
enum class SerialShape { number, date, time, datetime, duration, boolean };

// The shape of a number format from its code ("yyyy-mm-dd", "hh:mm:ss",
// "0.00"); `builtin_id` is used when the code is empty (the formats a
// workbook may leave unwritten: 14 to 22, 45 to 47 and the East Asian
// date formats).
SerialShape number_format_shape(uint32_t builtin_id, std::string_view code);

// A cell number as the table gives it: ISO 8601 text for dates and times
// ("2023-05-01", "2023-05-01T14:30:00", "14:30:00"), hours, minutes and
// seconds for a duration ("255:10:10", "00:00:01.5"), "true"/"false" for
// booleans, else cell_number_text. A date with a time of day keeps it; a
// serial before the epoch stays a number.
std::string cell_serial_text(double serial, SerialShape shape, bool epoch_1904);

// An ODS duration or time ("PT14H30M00S", "PT255H10M10.5S", "P1DT2H") as
// a duration's text ("14:30:00", "255:10:10.5", "26:00:00"); unchanged when
// it is not one.
std::string ods_time_text(std::string_view duration);

// A number cell as text: whole numbers below 10^15 as integer digits,
// everything else as the shortest decimal that reads back to the same
// double, never with an exponent.
std::string cell_number_text(double value);

// Sheet rows from the used rectangle of the cells: the smallest rectangle
// holding them all, one text per column, "" where no cell is. Fails with
// "Lembar terlalu besar untuk dibaca" when the rectangle would not fit in
// memory (a damaged or hostile file with a cell far out).
// The same bound as SheetBudget holds for the rectangle, with "" cells.
Result<std::vector<std::vector<std::string>>> workbook_rows(std::vector<WorkbookCell> cells);
// That bound alone, for a used rectangle of these many rows and columns.
Status workbook_rectangle_check(uint64_t height, uint64_t width);

// Spreadsheet cell reference ("C4") to row and column from 0; false when it
// is not one.
bool cell_ref_parse(std::string_view ref, uint32_t& row, uint32_t& col);

}  // namespace tk
