// One self-contained species page: the stylesheet, the web fonts, the
// pictures and (within a budget) the recordings of the first selected taxon
// embedded as data URIs, so the file can be mailed or opened anywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/project_folder.h"
#include "export/common/export_bundle.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Recordings of one page together may take this many bytes; past it a
// recording is left out and named in a warning.
inline constexpr uint64_t kSingleAudioBudget = uint64_t{40} << 20;

// The whole single-page export job: selection, bundle, a working folder of
// its own under the project's "cache" (removed on every way out), the page.
Result<OrderedJson> html_single_run(OpenProject& project, const ExportOptions& options, JobCtx& job);

// The page of `entity` written to options.dest, its media prepared in
// `work_folder`: {"path", "count": 1, "warnings"}.
Result<OrderedJson> html_single_export(OpenProject& project, const std::filesystem::path& work_folder, const JobCtx& job,
                                       const ExportOptions& options, const ExportEntity& entity);

// Every "url(fonts/{file})" of a web font replaced by its data URI.
std::string css_fonts_inline(std::string_view css);

// RFC 4648 base64 with padding, no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace tk
