// The CSV export: the flat table as one UTF-8 file that spreadsheet programs
// open with the right encoding (byte-order mark), comma-separated, LF line
// ends, a field quoted only when it holds a comma, a quote, CR or LF. A
// cell that a spreadsheet would run as a formula is written as text.
#pragma once

#include <string>
#include <string_view>

#include "db/project_folder.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/csv_guard.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Appends one field, quoted when it must be.
void csv_field_append(std::string& out, std::string_view field);

// Writes the file at `dest` (under a temporary name until the last row, so a
// failed, cancelled or killed export leaves nothing there) and answers
// {"count": n, "path": dest}.
Result<OrderedJson> csv_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job);

}  // namespace tk
