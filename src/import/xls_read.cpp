// XLS and XLA (BIFF) through freexl. freexl hands date cells over as
// calendar text; the table keeps the serial number the cell stores, so the
// text is turned back into days since the workbook's epoch.
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <freexl.h>

#include "import/workbook.h"
#include "lib/unicode.h"

namespace tk {

namespace {

std::string freexl_fault(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND: return "berkas tidak ditemukan";
        case FREEXL_INSUFFICIENT_MEMORY: return "memori tidak cukup";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE: return "bukan buku kerja XLS";
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR: return "bukan buku kerja XLS, atau berkasnya terpotong";
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "berkas tidak memuat buku kerja XLS";
        case FREEXL_INVALID_CHARACTER:
        case FREEXL_UNSUPPORTED_CHARSET: return "pengodean teks di berkas XLS tidak dikenal";
        default: return fmt::format("berkas XLS rusak (kode {})", code);
    }
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Serial day number of a calendar date. In the 1900 system day 60 is the
// 29 February 1900 that never was, so dates before March 1900 count from
// one day later.
double date_serial(int y, int m, int d, bool epoch_1904) {
    int64_t days = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    if (epoch_1904) return static_cast<double>(days - days_from_civil(1904, 1, 1));
    int64_t serial = days - days_from_civil(1899, 12, 30);
    if (serial < 61) serial -= 1;
    return static_cast<double>(serial);
}

std::string date_cell_text(unsigned char type, const char* text, bool epoch_1904) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    double serial = 0;
    if (type == FREEXL_CELL_DATE && std::sscanf(text, "%d-%d-%d", &y, &mo, &d) == 3) {
        serial = date_serial(y, mo, d, epoch_1904);
    } else if (type == FREEXL_CELL_DATETIME &&
               std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
        serial = date_serial(y, mo, d, epoch_1904) + (h * 3600 + mi * 60 + s) / 86400.0;
    } else if (type == FREEXL_CELL_TIME && std::sscanf(text, "%d:%d:%d", &h, &mi, &s) == 3) {
        serial = (h * 3600 + mi * 60 + s) / 86400.0;
    } else {
        return utf8_trim(text ? text : "");
    }
    return cell_number_text(serial);
}

struct Handle {
    const void* h = nullptr;
    ~Handle() {
        if (h) freexl_close(h);
    }
};

}  // namespace

Result<Workbook> xls_open(const std::string& path) {
    auto handle = std::make_shared<Handle>();
    if (int rc = freexl_open(path.c_str(), &handle->h); rc != FREEXL_OK) {
        handle->h = nullptr;
        return fail(freexl_fault(rc));
    }
    unsigned int count = 0, mode = 0;
    if (int rc = freexl_get_info(handle->h, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK)
        return fail(freexl_fault(rc));
    if (freexl_get_info(handle->h, FREEXL_BIFF_DATEMODE, &mode) != FREEXL_OK) mode = FREEXL_BIFF_DATEMODE_1900;
    Workbook out;
    for (unsigned short i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (int rc = freexl_get_worksheet_name(handle->h, i, &name); rc != FREEXL_OK) return fail(freexl_fault(rc));
        out.sheets.emplace_back(name ? name : "");
    }
    const bool epoch_1904 = mode == FREEXL_BIFF_DATEMODE_1904;
    out.read_sheet = [handle, epoch_1904](size_t index) -> Result<std::vector<WorkbookCell>> {
        if (int rc = freexl_select_active_worksheet(handle->h, static_cast<unsigned short>(index)); rc != FREEXL_OK)
            return fail(freexl_fault(rc));
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (int rc = freexl_worksheet_dimensions(handle->h, &rows, &cols); rc != FREEXL_OK)
            return fail(freexl_fault(rc));
        std::vector<WorkbookCell> cells;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (int rc = freexl_get_cell_value(handle->h, r, c, &v); rc != FREEXL_OK)
                    return fail(freexl_fault(rc));
                WorkbookCell cell{r, c, {}};
                switch (v.type) {
                    case FREEXL_CELL_NULL: continue;
                    case FREEXL_CELL_INT: cell.text = fmt::format("{}", v.value.int_value); break;
                    case FREEXL_CELL_DOUBLE: cell.text = cell_number_text(v.value.double_value); break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT: cell.text = utf8_trim(v.value.text_value ? v.value.text_value : ""); break;
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME: cell.text = date_cell_text(v.type, v.value.text_value, epoch_1904); break;
                    default: continue;
                }
                cells.push_back(std::move(cell));
            }
        }
        return cells;
    };
    return out;
}

}  // namespace tk
