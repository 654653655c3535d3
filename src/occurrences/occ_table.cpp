#include "occurrences/occ_table.h"

#include <filesystem>

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

namespace {

std::string extension_of(const std::string& path) {
    return utf8_lower(std::filesystem::path(path).extension().string());
}

// Refuses what the import cannot read before any reader opens it.
Status occ_table_check(const std::string& path) {
    const Error cannot_open(fmt::format("Gagal membuka {}", path));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail(Error(cannot_open).caused_by("berkas tidak ditemukan"));
    const std::string ext = extension_of(path);
    bool known = false;
    for (const char* kind : {".csv", ".tsv", ".txt", ".xlsx", ".xlsm", ".xls", ".xlsb", ".ods"}) known = known || ext == kind;
    if (!known)
        return fail(Error(cannot_open).caused_by("format berkas tidak dikenali (gunakan CSV, TSV, TXT, XLSX, XLS, XLSB atau ODS)"));
    return {};
}

}  // namespace

Result<SheetCursor> occ_table_open(const std::string& path, const std::string& sheet) {
    TK_TRY(occ_table_check(path));
    return SheetCursor::open(path, sheet);
}

}  // namespace tk
