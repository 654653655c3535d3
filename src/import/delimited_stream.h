// Delimited text parsed from pieces of any size, as a file is read block by
// block: a table of a million rows is parsed with one block and the rows not
// yet taken in memory, never the whole file. A piece may end anywhere, inside
// a quoted field, between a carriage return and its line feed, or between
// the two quotes of a doubled one; the rows are those delimited_text_parse
// gives for the whole text.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "import/sheet_read.h"
#include "lib/error.h"

namespace tk {

// No row of a table is this long; a longer one is a file that is not a table
// (or one line of a huge file with no line breaks) and is refused instead of
// being gathered in memory.
inline constexpr size_t kDelimitedRowMaxBytes = size_t{64} << 20;

// The widest sheet a spreadsheet makes (XFD is column 16,384). A row with
// more fields is no row of a table but a line of delimiters, each of which
// would cost a cell; it is refused as the fields are counted.
inline constexpr size_t kDelimitedFieldsMax = 16384;

// "Baris {} terlalu panjang (lebih dari {} MB)".
Error delimited_row_too_long(uint64_t row, size_t row_max_bytes);
// "Baris {} berisi karakter NUL: …": text has none, so the file is none.
Error delimited_nul_found(uint64_t row);

class DelimitedStream {
public:
    // With `count_only` no cell is kept: the rows are only counted.
    explicit DelimitedStream(DelimitedDialect dialect, bool count_only = false,
                             size_t row_max_bytes = kDelimitedRowMaxBytes);

    // Parses the next piece; complete rows wait in rows(). Fails with
    // "Baris {} terlalu panjang (lebih dari {} MB)" when one row outgrows the
    // limit, at the first NUL byte, and when a row reaches more than
    // kDelimitedFieldsMax fields.
    Status feed(std::string_view piece);
    // The end of the text: the last row, and the unclosed-quote failure when
    // the dialect asks for it.
    Status finish();

    // Rows complete so far and not yet taken, in file order.
    std::deque<std::vector<std::string>>& rows() { return rows_; }
    // Rows completed so far, taken or not.
    uint64_t row_count() const { return count_; }
    // The most fields a row had so far.
    size_t widest() const { return widest_; }
    // Rows with fewer fields than `fields`, counted from now on; whether
    // the first row was one of them.
    void count_narrower_than(size_t fields) { need_ = fields; }
    uint64_t narrower() const { return narrower_; }
    bool first_narrower() const { return first_narrower_; }

private:
    void end_field();
    void end_record();
    Status grown();

    DelimitedDialect dialect_;
    bool count_only_;
    size_t row_max_;
    std::deque<std::vector<std::string>> rows_;
    std::vector<std::string> record_;
    std::string field_;
    size_t record_bytes_ = 0;
    size_t record_fields_ = 1;
    uint64_t count_ = 0;
    size_t widest_ = 0, need_ = 0;
    uint64_t narrower_ = 0;
    bool first_narrower_ = false;
    size_t line_ = 1, quote_line_ = 0;
    bool in_quotes_ = false;
    bool record_has_chars_ = false;
    bool field_started_ = false;
    bool after_cr_ = false;     // a CR ended the last row; a LF right after it is the same break
    bool after_quote_ = false;  // a quote inside quotes ended the last piece: closing, or half of a pair
};

}  // namespace tk
