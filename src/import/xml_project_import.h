// The import of the system's own XML format, and the XML import job that
// chooses between it and the per-entity folder import. The own format is
// read whole into a model first (nothing touches the database while a
// document may still prove malformed), then merged in one transaction:
// taxa by name, topics by title, stored values winning over imported ones.
#pragma once

#include <filesystem>
#include <string>

#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Whether the first 4096 bytes hold the root of an own export ("<tanakora",
// or "<kelvora " of files written under the former name).
bool xml_is_project_export(const std::filesystem::path& path);

// Answers {created, media, missingMedia, terms, updated}. Media files are
// looked for in the folder `media` beside the XML file.
Result<OrderedJson> xml_project_import(OpenProject& project, const std::filesystem::path& path, JobCtx& ctx);

// The job body: an own export goes to xml_project_import, anything else
// (a folder, a per-entity file) to the folder import.
Result<OrderedJson> xml_import_run(OpenProject& project, const std::filesystem::path& path, JobCtx& ctx);

}  // namespace tk
