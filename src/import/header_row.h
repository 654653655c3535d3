// Whether a table's first row, which every import takes as its column
// headers, holds data instead: a table saved without its header line (a
// GBIF occurrence.txt, a list copied out of a spreadsheet) would otherwise
// lose its first record as headers and have its columns guessed from it.
#pragma once

#include <string>
#include <vector>

namespace tk {

// What an import answers for such a table, in one sentence.
inline constexpr const char* kHeaderRowIsData =
    "Baris pertama tabel ini berisi data, bukan judul kolom: sisipkan satu baris judul kolom di atasnya (misalnya "
    "\"Nama ilmiah\") lalu impor lagi";

// True when some cell of the row reads as a value no header is: a number
// (a count, a year, a coordinate, an identifier) or a scientific name of a
// species or below. Ask it only of a row none of whose cells was known as a
// header: "Nama ilmiah" reads like a binomial too.
bool header_row_is_data(const std::vector<std::string>& cells);

}  // namespace tk
