// The one door through which the occurrence import reads its table file, so
// that the reader behind it can change without touching the import: CSV,
// TSV, TXT and the workbook kinds the table reader knows; anything else is
// refused before a reader opens it, with a message naming the kinds it takes.
#pragma once

#include <string>

#include "import/sheet_cursor.h"
#include "lib/error.h"

namespace tk {

// The file's sheet names, the sheet read and its rows one at a time (header
// row first). Fails with "Gagal membuka {path}" (a missing file, an unknown
// format: the reason chained below) or "Gagal membaca {path}".
Result<SheetCursor> occ_table_open(const std::string& path, const std::string& sheet);

}  // namespace tk
