// XLS and XLA (BIFF) through freexl, which reads texts, numbers and dates
// well but gives nothing for a formula's stored result and a number for a
// boolean. Those two record kinds are read from the workbook stream by
// xls_formula_cells (xls_biff.cpp) and take the place of freexl's cells.
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <freexl.h>

#include "import/workbook.h"
#include "import/xls_biff.h"
#include "lib/user_file.h"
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

// freexl hands dates over as calendar text with a space before the time;
// the table's form is ISO 8601 with a "T".
std::string date_cell_text(const char* text) {
    std::string out = utf8_trim(text ? text : "");
    if (out.size() == 19 && out[10] == ' ') out[10] = 'T';
    return out;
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
    unsigned int count = 0;
    if (int rc = freexl_get_info(handle->h, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK)
        return fail(freexl_fault(rc));
    Workbook out;
    for (unsigned short i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (int rc = freexl_get_worksheet_name(handle->h, i, &name); rc != FREEXL_OK) return fail(freexl_fault(rc));
        out.sheets.emplace_back(name ? name : "");
    }
    const std::vector<std::string> book_names = out.sheets;
    out.open_sheet = [handle, path, book_names](size_t index) -> Result<std::unique_ptr<SheetCells>> {
        if (int rc = freexl_select_active_worksheet(handle->h, static_cast<unsigned short>(index)); rc != FREEXL_OK)
            return fail(freexl_fault(rc));
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (int rc = freexl_worksheet_dimensions(handle->h, &rows, &cols); rc != FREEXL_OK)
            return fail(freexl_fault(rc));
        // freexl opens the file itself; the stream walk reads it once more.
        auto bytes = user_file_read(path);
        if (!bytes) return fail(std::move(bytes).error());
        auto formulas = xls_formula_cells(*bytes, book_names, index);
        if (!formulas) return fail(std::move(formulas).error());
        std::vector<WorkbookCell> cells;
        SheetBudget budget;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                if (formulas->contains((uint32_t{r} << 16) | c)) continue;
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
                    case FREEXL_CELL_TIME: cell.text = date_cell_text(v.value.text_value); break;
                    default: continue;
                }
                TK_TRY(budget.take(1, cell.text.size()));
                cells.push_back(std::move(cell));
            }
        }
        for (auto& [key, text] : *formulas) {
            TK_TRY(budget.take(1, text.size()));
            cells.push_back({static_cast<uint32_t>(key >> 16), static_cast<uint32_t>(key & 0xFFFF), std::move(text)});
        }
        return sheet_cells_from(std::move(cells));
    };
    return out;
}

}  // namespace tk
