// The species-page website: one sheet per selected taxon in "spesies", the
// index (one page per initial letter on large sites), the glossary, the
// stylesheet, fonts, script and search data in "assets", and every medium
// the pages show copied once into "media". With the option "single" the
// export is one self-contained page instead (single_page.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "db/project_folder.h"
#include "export/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// {"path": dest/index.html, "count", "media", "warnings"}. Cancelling stops
// before the next sheet; what was written stays.
Result<OrderedJson> html_site_export(OpenProject& project, const ExportOptions& options, JobCtx& job);


// The current local year, four digits.
std::string site_year_now();

}  // namespace tk
