// The one door through which the occurrence import reads its table file, so
// that the reader behind it can change without touching the import. Today it
// reads delimited text (CSV, TSV, TXT); workbooks are refused with a message
// that tells the user what to do instead.
#pragma once

#include <string>

#include "import/sheet_read.h"
#include "lib/error.h"

namespace tk {

// The file's sheet names, the sheet read and its rows (header row first).
// CSV, TSV, TXT and the workbook kinds the table reader knows. Fails with
// "Gagal membuka {path}" (a missing file, an unknown
// format: the reason chained below) or "Gagal membaca {path}".
Result<SheetData> occ_table_read(const std::string& path, const std::string& sheet);

}  // namespace tk
