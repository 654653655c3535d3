/*
 * Picks the author, formats a local date, and hands out file names that stay distinct within one
 * SlugFileNames object.
 */
#include "export/document_common.h"

#include <ctime>

#include <fmt/format.h>

#include "db/settings.h"
#include "lib/unicode.h"

namespace tk {

std::string export_author(OpenProject& project, const ExportOptions& options) {
    if (!utf8_trim(options.author).empty()) return options.author;
    auto setting = setting_get(project.connection, "project.author");
    if (setting && *setting) return **setting;
    return {};
}

std::string export_date_dmy(ExportClock::time_point at) {
    const std::time_t t = ExportClock::to_time_t(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("{:02}-{:02}-{:04}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

std::string SlugFileNames::next(const std::string& slug) {
    std::string name = slug + ext_;
    // Tests the whole candidate name, not the slug, so the slugs a, a, a_2 give a.docx, a_2.docx
    // and a_2_2.docx.
    for (int n = 2; used_.contains(name); ++n) name = fmt::format("{}_{}{}", slug, n, ext_);
    used_.insert(name);
    return name;
}

}  // namespace tk
