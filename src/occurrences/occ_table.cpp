#include "occurrences/occ_table.h"

#include <filesystem>
#include <unordered_map>

#include <fmt/format.h>

#include "import/dwca_import.h"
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
    for (const char* kind : {".csv", ".tsv", ".txt", ".xlsx", ".xlsm", ".xls", ".xlsb", ".ods", ".zip"})
        known = known || ext == kind;
    if (!known)
        return fail(Error(cannot_open).caused_by(
            "format berkas tidak dikenali (gunakan CSV, TSV, TXT, XLSX, XLS, XLSB, ODS atau Darwin Core Archive ZIP)"));
    return {};
}

// An occurrence extension that names its taxon only by the core row it
// links to takes the name from that row, as a column of its own.
Status names_from_core(const DwcaOpened& archive, const DwcaFileSpec& file, DwcaTable& table) {
    const DwcaFileSpec& core = archive.meta.core;
    if (!core.term_columns.contains("scientificName") && !core.term_defaults.contains("scientificName"))
        return fail(
            fmt::format("Berkas okurensi {} tidak menyebut nama ilmiah, dan inti arsip ({}) yang dirujuknya "
                        "lewat coreid juga tidak punya kolom scientificName, jadi tidak ada nama untuk "
                        "catatannya",
                        file.location, core.location));
    std::unordered_map<std::string, std::string> names;
    TK_TRY(dwca_member_each(archive.zip, core, kDwcaMemberMaxBytes, [&](std::vector<std::string>& row) -> Status {
        if (core.id_column < row.size())
            names.emplace(row[core.id_column], dwca_row_value(row, core, "scientificName"));
        return {};
    }));
    table.headers.push_back("scientificName");
    for (auto& row : table.rows) {
        const size_t width = table.headers.size() - 1;
        std::string name;
        if (file.id_column < row.size())
            if (auto at = names.find(row[file.id_column]); at != names.end()) name = at->second;
        row.resize(width);
        row.push_back(std::move(name));
    }
    return {};
}

// A Darwin Core Archive's occurrence file as a table whose headers are the
// terms meta.xml gives each column: the file itself may have no header line
// at all (GBIF's downloads have none), and the column roles come from the
// terms as they would from a table's headers.
Result<SheetCursor> archive_open(const std::string& path) {
    TK_ASSIGN(DwcaOpened archive, dwca_archive_open(path));
    const DwcaFileSpec* file = nullptr;
    if (archive.meta.core.row_type.ends_with("Occurrence")) file = &archive.meta.core;
    for (const auto& ext : archive.meta.extensions)
        if (!file && dwca_term_name(ext.row_type) == "Occurrence") file = &ext;
    if (!file) {
        if (archive.meta.core.row_type.ends_with("Taxon"))
            return fail("Arsip ini berisi daftar takson (inti Taxon) tanpa catatan okurensi: impor arsip ini lewat "
                        "\"Darwin Core Archive\" di layar Impor data");
        return fail(fmt::format("Arsip ini berinti {} dan tidak memuat catatan okurensi (Occurrence), jadi tidak ada "
                                "yang bisa diimpor sebagai okurensi",
                                dwca_term_name(archive.meta.core.row_type)));
    }
    TK_ASSIGN(DwcaTable table, dwca_file_table(archive, *file));
    const bool named = file->term_columns.contains("scientificName") || file->term_defaults.contains("scientificName");
    if (file != &archive.meta.core && !named) TK_TRY(names_from_core(archive, *file, table));
    std::vector<std::vector<std::string>> rows;
    rows.reserve(table.rows.size() + 1);
    rows.push_back(std::move(table.headers));
    for (auto& r : table.rows) rows.push_back(std::move(r));
    const std::string name = std::filesystem::path(file->location).filename().string();
    return SheetCursor::from_rows({name}, name, std::move(rows));
}

}  // namespace

Result<SheetCursor> occ_table_open(const std::string& path, const std::string& sheet) {
    TK_TRY(occ_table_check(path));
    if (extension_of(path) == ".zip") return archive_open(path);
    return SheetCursor::open(path, sheet);
}

}  // namespace tk
