// One table file read whole into memory: the sheet names, the sheet read and
// its rows as cell texts. The first row is the header row; no consumer gets
// a separate header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/workbook.h"
#include "lib/error.h"

namespace tk {

struct SheetData {
    std::vector<std::string> sheets;  // "CSV" alone for delimited text
    std::string sheet;
    std::vector<std::vector<std::string>> rows;  // rows keep their own lengths
};

// Reads ".csv", ".tsv" and ".txt" files (any letter case) as delimited text:
// UTF-16 after a byte-order mark, else UTF-8 with the bytes that are not
// UTF-8 read as Windows-1252 (import/table_text.h); the delimiter is
// the comma, tab or semicolon that the first line holds most of. Every other
// file is a workbook (XLS, XLSX, XLSB, ODS; chosen by a lower-case extension,
// else the first reader that opens it) whose rows are its used rectangle;
// cells in a date or time format read as ISO 8601 text.
// `sheet` names the wanted sheet; empty or unknown means the first one, and
// delimited text ignores it.
Result<SheetData> sheet_read(const std::string& path, const std::string& sheet);

// Whether sheet_read reads the path as delimited text (by its extension,
// any letter case) rather than as a workbook.
bool sheet_path_delimited(const std::string& path);
// The delimiter of delimited text whose first line (up to its first line
// feed) holds these many tabs, semicolons and commas.
char delimiter_from_counts(size_t tabs, size_t semis, size_t commas);

// The field type a column's data cells (the header row left out) suggest:
// "number", "text" (short plain text) or "richtext".
std::string sheet_column_type(const std::vector<std::vector<std::string>>& rows, size_t column);
// The same, told one cell at a time, for a table read row by row.
class ColumnTypeGuess {
public:
    void add(std::string_view cell);
    std::string type() const;

private:
    size_t count_ = 0;
    bool number_ = true, short_text_ = true;
};

// The workbook sheet_read would read for a path that is not delimited
// text, opened, with the index of the sheet it would take; fails as
// sheet_read fails before the first cell.
struct WorkbookSheet {
    Workbook book;
    size_t index = 0;
};
Result<WorkbookSheet> workbook_sheet_open(const std::string& path, const std::string& sheet);
// A reader's failure on that sheet, in sheet_read's words.
Error workbook_sheet_failure(const WorkbookSheet& book, const std::string& path, Error cause);

// The delimited-text part of the reader, on text already in memory (UTF-8).
Result<std::vector<std::vector<std::string>>> delimited_text_parse(std::string_view text);

// A fixed dialect for files that describe their own layout (the data files
// of an archive). A quote opens quoting only as a field's first character
// and a doubled quote inside stands for one; records end at CR, LF or CRLF;
// a line without any character is no record.
struct DelimitedDialect {
    char delimiter = ',';
    std::optional<char> quote = '"';
    bool trim = true;              // fields trimmed of surrounding white space
    bool unclosed_quote_fails = false;  // else the quote runs to the end
};
Result<std::vector<std::vector<std::string>>> delimited_text_parse(std::string_view text,
                                                                   const DelimitedDialect& dialect);

}  // namespace tk
