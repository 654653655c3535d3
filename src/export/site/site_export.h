// The species-page website: one sheet per selected taxon in "spesies", the
// index (one page per initial letter on large sites), the glossary, the
// stylesheet, fonts, script and search data in "assets", and every medium
// the pages show copied once into "media". With the option "single" the
// export is one self-contained page instead (single_page.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/project_folder.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// What a run of the page formats answers: the pages written, the media
// copied, where the result lies and what was left out of it.
struct PagesAnswer {
    int64_t count = 0;
    int64_t media = 0;
    std::string path;
    std::vector<std::string> warnings;
};

// The site's answer; its path is the index page.
constexpr auto record_fields(std::type_identity<PagesAnswer>) {
    using A = PagesAnswer;
    return std::make_tuple(field("count", &A::count), field("media", &A::media), field("path", &A::path),
                           field("warnings", &A::warnings));
}

// The single page's answer: its media are inside the page, none are copied.
constexpr auto single_answer_fields() {
    using A = PagesAnswer;
    return std::make_tuple(field("count", &A::count), field("path", &A::path), field("warnings", &A::warnings));
}

// {"count", "media", "path": dest/index.html, "warnings"}. Cancelling stops
// before the next sheet; what was written stays.
Result<OrderedJson> html_site_export(OpenProject& project, const ExportOptions& options, JobCtx& job);


// The current local year, four digits.
std::string site_year_now();

}  // namespace tk
