/*
 * Reads a whole table into memory and guesses the type of a column from its cells. The ending of
 * the path decides the way: delimited text is read at once, decoded and parsed with a delimiter
 * counted from its first line, while any other path goes to a workbook reader, whose cells are
 * drained and then made into rows. Both ways fill the same SheetData. The choices of delimiter,
 * sheet and failure text stand outside the anonymous namespace because the row-by-row cursor makes
 * them with the same functions.
 */
#include "import/sheet_read.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "html/html_text.h"
#include "import/delimited_stream.h"
#include "import/table_text.h"
#include "import/workbook.h"
#include "import/xls_biff.h"
#include "lib/unicode.h"
#include "lib/user_file.h"

namespace tk {

namespace {

char sniff_delimiter(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t tabs = 0, semis = 0, commas = 0;
    for (char c : line) {
        tabs += c == '\t';
        semis += c == ';';
        commas += c == ',';
    }
    return delimiter_from_counts(tabs, semis, commas);
}

using Opener = Result<Workbook> (*)(const std::string&);

// The reader an exact lower-case extension names; none for any other.
Opener opener_for(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in "/data.v2/table" the dot is at 5 and the
    // slash at 8, so the path has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string_view ext = std::string_view(path).substr(dot + 1);
    if (ext == "xls" || ext == "xla") return xls_open;
    if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return xlsx_open;
    if (ext == "xlsb") return xlsb_open;
    if (ext == "ods") return ods_open;
    return nullptr;
}

Result<Workbook> workbook_open(const std::string& path) {
    // A known extension settles the reader, and its failure is final. Any other name, "A.XLSX"
    // among them, has the readers tried in turn below, where the first that opens the file wins.
    if (Opener open = opener_for(path)) {
        auto book = open(path);
        if (!book) return fail(std::move(book).error().wrap(fmt::format("Gagal membuka {}", path)));
        return book;
    }
    for (Opener open : {xls_open, xlsx_open, xlsb_open, ods_open}) {
        auto book = open(path);
        if (book) return book;
        // Whatever else the readers say, a password is the reason.
        if (book.error().text() == kWorkbookPasswordProtected)
            return fail(std::move(book).error().wrap(fmt::format("Gagal membuka {}", path)));
    }
    return fail(Error(fmt::format("Gagal membuka {}", path))
                    .caused_by("jenis berkas tidak dikenali: bukan tabel CSV, TSV atau TXT, dan bukan buku kerja "
                               "XLS, XLSX, XLSB atau ODS"));
}

Result<SheetData> workbook_read(const std::string& path, const std::string& sheet) {
    TK_ASSIGN(WorkbookSheet book, workbook_sheet_open(path, sheet));
    auto opened = book.book.open_sheet(book.index);
    if (!opened) return fail(workbook_sheet_failure(book, path, std::move(opened).error()));
    auto cells = sheet_cells_drain(**opened);
    if (!cells) return fail(workbook_sheet_failure(book, path, std::move(cells).error()));
    auto rows = workbook_rows(std::move(*cells));
    if (!rows) return fail(workbook_sheet_failure(book, path, std::move(rows).error()));
    SheetData out;
    // The name is copied before the next line moves the list away, since the index would find
    // nothing in a list already moved.
    out.sheet = book.book.sheets[book.index];
    out.sheets = std::move(book.book.sheets);
    out.rows = std::move(*rows);
    return out;
}

// The decimal forms a column of numbers may hold: sign, digits with one
// point, exponent; or inf, infinity, nan.
bool decimal_number(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::string_view word = s.substr(i);
    if (ascii_iequals(word, "inf") || ascii_iequals(word, "infinity") || ascii_iequals(word, "nan")) return true;
    size_t digits = 0, points = 0;
    for (; i < s.size(); ++i) {
        // A second point stops the scan with points at 2, so "1.234.567" is refused below; "5."
        // and ".5" both pass.
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.' && ++points == 1) continue;
        else break;
    }
    if (digits == 0 || points > 1) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        // An exponent needs a digit of its own: "1e5" passes, "1e" and "1e+" do not.
        if (exp_digits == 0) return false;
    }
    // Text left over refuses the cell: "12 kg" stops at the space, at 2 of 5.
    return i == s.size();
}

}  // namespace

Result<WorkbookSheet> workbook_sheet_open(const std::string& path, const std::string& sheet) {
    // The workbook libraries open the path themselves: a device or FIFO
    // is refused before they can block on it.
    if (std::error_code ec; std::filesystem::exists(path, ec)) {
        // A path that does not exist skips this check, and its failure comes from the readers.
        if (auto usable = user_file_check(path); !usable)
            return fail(std::move(usable).error().wrap(fmt::format("Gagal membaca {}", path)));
    }
    TK_ASSIGN(Workbook book, workbook_open(path));
    if (book.sheets.empty()) return fail("Berkas tidak memiliki sheet");
    // An empty name, or one no sheet bears, gives the first sheet; of two sheets with the same
    // name the earlier is taken. The check for an empty list above keeps this index valid for
    // those who use it later.
    size_t index = 0;
    if (!sheet.empty())
        for (size_t i = 0; i < book.sheets.size(); ++i)
            if (book.sheets[i] == sheet) {
                index = i;
                break;
            }
    return WorkbookSheet{std::move(book), index};
}

Error workbook_sheet_failure(const WorkbookSheet& book, const std::string& path, Error cause) {
    return std::move(cause).wrap(fmt::format("Gagal membaca lembar \"{}\" dari {}", book.book.sheets[book.index], path));
}

bool sheet_path_delimited(const std::string& path) {
    // Case is ignored here, unlike in the choice of a workbook reader: "DATA.CSV" is delimited
    // text.
    std::string lower = utf8_lower(path);
    if (utf8_length(lower) <= 3) return false;
    for (std::string_view ext : {".csv", ".tsv", ".txt"})
        if (lower.ends_with(ext)) return true;
    return false;
}

char delimiter_from_counts(size_t tabs, size_t semis, size_t commas) {
    // The comma wins ties, so a line with none of the three (0, 0, 0) gives a comma. Two tabs, two
    // semicolons and one comma give the semicolon, as tabs must outnumber it.
    if (commas >= std::max(tabs, semis)) return ',';
    if (tabs > semis) return '\t';
    return ';';
}

Result<std::vector<std::vector<std::string>>> delimited_text_parse(std::string_view text) {
    // The marks go before the delimiter is counted and the text parsed; one left in would become
    // part of the first cell.
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    DelimitedDialect dialect;
    dialect.delimiter = sniff_delimiter(text);
    // An unclosed quote runs to the end of the file: its text is kept rather
    // than the whole table refused.
    return delimited_text_parse(text, dialect);
}

Result<std::vector<std::vector<std::string>>> delimited_text_parse(std::string_view text,
                                                                   const DelimitedDialect& dialect) {
    // One parser for text in memory and for files read block by block, so
    // both read every file alike.
    DelimitedStream parser(dialect);
    TK_TRY(parser.feed(text));
    TK_TRY(parser.finish());
    auto& parsed = parser.rows();
    // The texts are moved out, not copied; the parser is local and its emptied rows are not used
    // again.
    return std::vector<std::vector<std::string>>(std::make_move_iterator(parsed.begin()),
                                                 std::make_move_iterator(parsed.end()));
}

Result<SheetData> sheet_read(const std::string& path, const std::string& sheet) {
    if (!sheet_path_delimited(path)) return workbook_read(path, sheet);
    auto read = user_file_read(path);
    if (!read) return fail(std::move(read).error().wrap(fmt::format("Gagal membaca {}", path)));
    const std::string text = table_text_decode(*read);

    TK_ASSIGN(auto rows, delimited_text_parse(text));
    SheetData out;
    // Delimited text has no sheets, so one fixed name stands for the table and the sheet asked for
    // is ignored.
    out.sheets = {"CSV"};
    out.sheet = "CSV";
    out.rows = std::move(rows);
    return out;
}

void ColumnTypeGuess::add(std::string_view raw) {
    static constexpr std::string_view kRichTags[] = {"<li", "<ul", "<ol", "<table", "<br",
                                                      "<strong", "<b>", "<em", "<i>", "<a "};
    std::string cell = utf8_trim(raw);
    if (cell.empty()) return;
    ++count_;
    // Once both guesses are lost they cannot come back, so later cells are merely counted.
    if (!number_ && !short_text_) return;
    std::string plain = html_markup_detect(cell) ? utf8_trim(html_to_text(cell)) : cell;
    if (plain.empty()) return;
    if (number_) {
        std::string dotted = plain;
        // A decimal comma is read as a point: "3,14" is a number, but "1.234,5" becomes "1.234.5"
        // and is not.
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        number_ = decimal_number(dotted);
    }
    if (short_text_) {
        // The limit is on the text without markup: 80 characters are still short, 81 are not.
        if (utf8_length(plain) > 80 || plain.find('\n') != std::string::npos) {
            short_text_ = false;
        } else {
            // The tags are sought in the cell as written, since the plain text has lost them.
            std::string lower = utf8_lower(cell);
            for (auto tag : kRichTags)
                if (lower.find(tag) != std::string::npos) short_text_ = false;
        }
    }
}

std::string ColumnTypeGuess::type() const {
    // A column without a filled cell gets the widest type; otherwise number goes before text, as
    // short numbers satisfy both.
    if (count_ == 0) return "richtext";
    if (number_) return "number";
    return short_text_ ? "text" : "richtext";
}

std::string sheet_column_type(const std::vector<std::vector<std::string>>& rows, size_t column) {
    ColumnTypeGuess guess;
    // Row 0 is the header and takes no part; a row too short to reach the column is passed over.
    for (size_t r = 1; r < rows.size(); ++r)
        if (column < rows[r].size()) guess.add(rows[r][column]);
    return guess.type();
}

}  // namespace tk
