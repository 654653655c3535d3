// XLS and XLA (BIFF) through freexl, which reads texts, numbers and dates
// well but gives nothing for a formula's stored result and a number for a
// boolean. Those two record kinds are read from the workbook stream by
// xls_formula_cells (xls_biff.cpp) and take the place of freexl's cells.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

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

using XlsFormulaCells = std::unordered_map<uint32_t, std::string>;

// One sheet's cells asked of freexl one address at a time, in row order,
// a formula's stored result in its own place: nothing of the sheet is
// copied but the cell being handed out.
class XlsCells : public SheetCells {
public:
    XlsCells(std::shared_ptr<Handle> handle, unsigned short sheet, unsigned int rows, unsigned short cols,
             XlsFormulaCells formulas)
        : handle_(std::move(handle)), sheet_(sheet), rows_(rows), cols_(cols), formulas_(std::move(formulas)) {}

    Result<bool> next(WorkbookCell& out) override {
        // Another sheet of the same book may have been chosen since.
        if (int rc = freexl_select_active_worksheet(handle_->h, sheet_); rc != FREEXL_OK)
            return fail(freexl_fault(rc));
        for (; r_ < rows_; ++r_, c_ = 0) {
            while (c_ < cols_) {
                const unsigned short c = c_++;
                const uint32_t key = (uint32_t{r_} << 16) | c;
                if (auto f = formulas_.find(key); f != formulas_.end()) {
                    TK_TRY(budget_.take(1, f->second.size()));
                    out = {r_, c, std::move(f->second)};
                    formulas_.erase(f);
                    return true;
                }
                FreeXL_CellValue v;
                if (int rc = freexl_get_cell_value(handle_->h, r_, c, &v); rc != FREEXL_OK)
                    return fail(freexl_fault(rc));
                std::string text;
                switch (v.type) {
                    case FREEXL_CELL_INT: text = fmt::format("{}", v.value.int_value); break;
                    case FREEXL_CELL_DOUBLE: text = cell_number_text(v.value.double_value); break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT: text = utf8_trim(v.value.text_value ? v.value.text_value : ""); break;
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME: text = date_cell_text(v.value.text_value); break;
                    default: continue;  // no value
                }
                TK_TRY(budget_.take(1, text.size()));
                out = {r_, c, std::move(text)};
                return true;
            }
        }
        // Results of formulas outside the sheet's stated size, last.
        if (formulas_.empty()) return false;
        auto f = std::min_element(formulas_.begin(), formulas_.end(),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
        TK_TRY(budget_.take(1, f->second.size()));
        out = {static_cast<uint32_t>(f->first >> 16), static_cast<uint32_t>(f->first & 0xFFFF), std::move(f->second)};
        formulas_.erase(f);
        return true;
    }

private:
    std::shared_ptr<Handle> handle_;
    unsigned short sheet_;
    unsigned int rows_;
    unsigned short cols_;
    XlsFormulaCells formulas_;
    SheetBudget budget_;
    unsigned int r_ = 0;
    unsigned short c_ = 0;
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
    out.streams = true;
    out.open_sheet = [handle, path, book_names](size_t index) -> Result<std::unique_ptr<SheetCells>> {
        const auto sheet = static_cast<unsigned short>(index);
        if (int rc = freexl_select_active_worksheet(handle->h, sheet); rc != FREEXL_OK) return fail(freexl_fault(rc));
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (int rc = freexl_worksheet_dimensions(handle->h, &rows, &cols); rc != FREEXL_OK)
            return fail(freexl_fault(rc));
        // freexl opens the file itself; the stream walk reads it once more.
        auto bytes = user_file_read(path);
        if (!bytes) return fail(std::move(bytes).error());
        auto formulas = xls_formula_cells(*bytes, book_names, index);
        if (!formulas) return fail(std::move(formulas).error());
        return std::make_unique<XlsCells>(handle, sheet, rows, cols, std::move(*formulas));
    };
    return out;
}

}  // namespace tk
