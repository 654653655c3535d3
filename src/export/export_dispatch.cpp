/*
 * Turns a format id into a call of its writer through one static table. A request has to pass
 * three tests in order: a destination that is not blank, a known format, and a destination that is
 * not the project's database. Only then are the remains of earlier runs cleared and the writer
 * called, and its result or failure goes back to the caller unchanged.
 */
#include "export/export_dispatch.h"

#include <fmt/format.h>

#include "export/csv_export.h"
#include "export/database_copy.h"
#include "export/docx_export.h"
#include "export/dwca_export.h"
#include "export/export_dest.h"
#include "export/json_export.h"
#include "export/pdf_export.h"
#include "export/site/site_export.h"
#include "export/xlsx_export.h"
#include "export/xml_export.h"
#include "lib/atomic_write.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// Fits the database copy to the signature of the table. Only the destination is passed on, so the
// selection and the other options have no effect on this format.
Result<OrderedJson> sqlite_write(OpenProject& project, const ExportOptions& options, JobCtx&) {
    return sqlite_export_write(project, std::filesystem::path(options.dest));
}

// The order of the rows is the order that export_writers and export_format_ids hand out. The
// extension is written without its dot.
constexpr ExportWriter kWriters[] = {
    {"pdf", "PDF", "file", "pdf", pdf_export_write},
    {"xml", "XML", "file", "xml", xml_export_write},
    {"csv", "CSV", "file", "csv", csv_export_write},
    {"html", "Situs HTML", "folder", "", html_site_export},
    {"docx", "Word (DOCX)", "file", "docx", docx_export_write},
    {"dwca", "Darwin Core Archive", "file", "zip", dwca_export_write},
    {"xlsx", "Excel (XLSX)", "file", "xlsx", xlsx_export_write},
    {"json", "JSON", "file", "json", json_export_write},
    {"sqlite", "Database SQLite", "file", "sqlite", sqlite_write},
};

}  // namespace

std::span<const ExportWriter> export_writers() { return kWriters; }

std::vector<std::string_view> export_format_ids() {
    std::vector<std::string_view> out;
    for (const auto& w : kWriters) out.push_back(w.format);
    return out;
}

Result<OrderedJson> export_execute(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    if (utf8_trim(options.dest).empty()) return fail(kExportNoDest);
    for (const auto& w : kWriters) {
        if (w.format != options.format) continue;
        // Every writer creates or replaces its destination.
        TK_TRY(export_dest_check(project, options.dest));
        // Has to stay between the check and the writer: a refused destination is left untouched,
        // and the writer has not yet made temporary files of its own.
        export_leftovers_remove(options.dest);
        return w.write(project, options, job);
    }
    return fail(fmt::format("Format ekspor tidak dikenal: {}", options.format));
}

void export_leftovers_remove(const std::filesystem::path& dest_as_given) {
    // A path with a trailing separator has no file name: "out/site/" becomes "out/site", so the
    // cleanup looks in "out" for remains of "site".
    const std::filesystem::path dest = dest_as_given.has_filename() ? dest_as_given : dest_as_given.parent_path();
    replacing_leftovers_remove(dest.parent_path(), dest.filename().string());
    std::error_code ec;
    if (std::filesystem::is_directory(dest, ec)) replacing_leftovers_remove(dest, "");
}

}  // namespace tk
