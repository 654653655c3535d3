// A table read one row at a time, for the imports of large tables: the rows
// sheet_read gives, in the same order with the same texts, but a delimited
// text file is parsed block by block while the rows are taken, so an import
// of a million rows holds one block and a few rows instead of the table.
// Opening reads the file once to count its rows (progress needs the total
// before the first row) and to learn its encoding; every text file is then
// decoded and parsed block by block as its rows are taken. A workbook sheet is read twice the same way: once
// for the used rectangle, once for the rows, its reader parsing the cells as
// they are taken (XLSX, XLSB and ODS pull their parts; XLS walks the
// records of its workbook stream). The first reading takes the cells' places alone, and
// fails where the whole reading would; XLSX reads its part for both from the
// one inflated copy. The rows after the header of a large sheet are made
// a few batches ahead on a thread of the cursor's own, so that the import
// storing them does not wait for the parse; dropping or rewinding the cursor
// stops that thread at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/delimited_stream.h"
#include "lib/error.h"

namespace tk {

// What an import answers for a table that holds its header row alone.
inline constexpr const char* kNoDataRows = "Tidak ada baris data untuk diimpor";

class SheetCursor {
public:
    // Fails as sheet_read fails, and when a row of delimited text outgrows
    // `row_max_bytes`.
    static Result<SheetCursor> open(const std::string& path, const std::string& sheet,
                                    size_t row_max_bytes = kDelimitedRowMaxBytes);

    // A table already in memory (a data file of an archive), header row
    // first, handed out as a file's rows are.
    static SheetCursor from_rows(std::vector<std::string> sheets, std::string sheet,
                                 std::vector<std::vector<std::string>> rows);

    SheetCursor(SheetCursor&&) noexcept;
    SheetCursor& operator=(SheetCursor&&) noexcept;
    ~SheetCursor();

    const std::vector<std::string>& sheets() const;
    const std::string& sheet() const;
    // Every row of the sheet, the header row included.
    uint64_t rows() const;
    // What a preview tells of a text file that mixes encodings (UTF-8 with
    // some bytes read as Windows-1252); empty for every other table.
    const std::string& encoding_notice() const;
    // The next row; false after the last one.
    Result<bool> next(std::vector<std::string>& row);
    // Back before the first row, for a second reading (the file is read
    // again; a table read whole is read whole again).
    Status rewind();

    struct Impl;

private:
    explicit SheetCursor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tk
