// What the document exports (DOCX and PDF) share: the author line, the date
// of the title page, and the file names of the one-file-per-taxon layouts.
#pragma once

#include <set>
#include <string>

#include "db/project_folder.h"
#include "export/common/export_options.h"
#include "export/export_time.h"

namespace tk {

// The option `author` as written when it holds more than white space, else
// the project setting "project.author"; empty when neither (or the setting
// cannot be read).
std::string export_author(OpenProject& project, const ExportOptions& options);

// "15-12-2026": day, month and year in local time.
std::string export_date_dmy(ExportClock::time_point at);

// File names of a per-taxon folder: "{slug}{ext}", and for a slug met
// before in the same export "{slug}_2{ext}", "{slug}_3{ext}"…, so a later
// taxon never overwrites an earlier one's file.
class SlugFileNames {
public:
    explicit SlugFileNames(std::string ext) : ext_(std::move(ext)) {}
    std::string next(const std::string& slug);

private:
    std::string ext_;
    std::set<std::string> used_;
};

}  // namespace tk
