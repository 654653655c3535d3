// XLS books written record by record into a compound file (libgsf), for
// what LibreOffice does not write: BIFF5 books of Excel 5.0 and 95 with
// their code pages, the text results Excel keeps after a formula, shared
// texts carried on across records, a password's record, and the compound
// file of an encrypted OOXML book.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tk::testing::xls {

// Cell records of a sheet. Texts are UTF-8; a BIFF5 book's `label` and
// `formula_text` write them in the book's code page (Windows-1252 or
// 1251 here), a BIFF8 book's in UTF-16.
std::string number(uint16_t row, uint16_t col, uint16_t xf, double value);
std::string rk(uint16_t row, uint16_t col, uint16_t xf, uint32_t rk);
// One record of several compact numbers in a row, each with its format.
std::string mulrk(uint16_t row, uint16_t first_col, const std::vector<std::pair<uint16_t, uint32_t>>& cells);
std::string label(uint16_t row, uint16_t col, const std::string& text, bool biff8, uint16_t code_page = 1252);
std::string label_sst(uint16_t row, uint16_t col, uint32_t index);
std::string boolean(uint16_t row, uint16_t col, bool value);
std::string error(uint16_t row, uint16_t col);
std::string formula_number(uint16_t row, uint16_t col, uint16_t xf, double value);
// A formula with a text result; in BIFF8 the string record is cut after
// `split` characters (0: not cut) into a continue record, whose characters
// are one byte each when they fit.
std::string formula_text(uint16_t row, uint16_t col, const std::string& text, bool biff8, uint16_t code_page = 1252,
                         size_t split = 0);

struct Book {
    bool biff8 = true;
    uint16_t code_page = 1252;  // BIFF5's CODEPAGE record; BIFF8 writes 1200
    bool password = false;      // a FILEPASS record after the beginning
    bool epoch_1904 = false;
    std::vector<std::pair<uint16_t, std::string>> formats;  // number format id and code
    std::vector<uint16_t> xf_formats;                       // the number format of cell format 0, 1, ...
    std::vector<std::string> shared;                        // BIFF8 shared texts
    size_t shared_piece = 8224;                             // bytes per shared-text record before a continue
    std::vector<std::pair<std::string, std::string>> sheets;  // name, cell records
    // Sheets written as chart sheets (their records the chart's cached data).
    std::vector<size_t> chart_sheets;
};

// The stream alone, as it stands in the compound file.
std::string stream(const Book& book);
// The compound file with the stream as "Workbook" (BIFF8) or "Book" (BIFF5).
void write(const std::filesystem::path& file, const Book& book);
// A compound file holding the named streams.
void compound_write(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& streams);

}  // namespace tk::testing::xls
