// The workbook stream of an XLS file read record by record: BIFF8 (Excel 97
// and later, the "Workbook" stream) and BIFF5 (Excel 5.0 and 95, the "Book"
// stream, whose texts are in the code page the book names). The globals say
// the sheets, the shared texts, the number formats of the cell formats and
// the date system; a sheet's records give its cells, numbers shaped by
// their cell format so that a date reads as a date and a duration as a
// duration, and a formula its stored result (the text one in the string
// record after it).
#pragma once

#include <memory>
#include <string>

#include "import/workbook.h"
#include "lib/error.h"

namespace tk {

// What a reader says of a workbook kept closed by a password, in any format.
inline constexpr const char* kWorkbookPasswordProtected =
    "berkas dilindungi kata sandi; buka di program lembar kerja, simpan tanpa kata sandi, lalu impor lagi";

// The book in the stream, every sheet kind listed in workbook order. Fails
// with the reason the stream cannot be read: protected by a password, a
// BIFF version older than 5, records cut short.
Result<Workbook> xls_stream_open(std::shared_ptr<const std::string> stream);

}  // namespace tk
