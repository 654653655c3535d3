// The XLSX export: a workbook of three sheets, the flat table ("Entitas"),
// one row per alternative name ("Nama Lain") and one row per media item
// ("Media"). Nothing reaches the destination before the final save, so a
// failed or cancelled export leaves no new file.
#pragma once

#include "db/project_folder.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Longest text of a data cell of the "Entitas" sheet, in characters.
inline constexpr size_t kXlsxCellMax = 32000;

// Writes the workbook at `dest` and answers {"count": n, "path": dest}.
Result<OrderedJson> xlsx_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job);

}  // namespace tk
