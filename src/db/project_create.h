// Making a new project folder: the folder layout, the database and the rows
// every new project starts with (title, creation time, eight topics, the
// "Umum" glossary set and media category).
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/project_folder.h"
#include "lib/error.h"

namespace tk {

// The folder a chosen path becomes: unchanged when its name already ends in
// ".tanakora" or ".kelvora" (exact case), otherwise with ".tanakora" added.
std::filesystem::path project_folder_path_for(const std::filesystem::path& chosen);

// A local time in RFC 3339 form with its UTC offset (never "Z") and a
// fraction of 3, 6 or 9 digits only when the sub-second part is not zero.
std::string rfc3339_local(const timespec& t);
std::string rfc3339_local_now();

// Creates the folder (with its parents and sub-folders) and its database with
// the default rows. Refuses a path without a folder name of its own (empty,
// the root, a last component of blanks) and a folder that already holds
// data.sqlite. When a step after the database file was made fails, the file
// is removed again, so that trying once more is not refused as an existing
// project.
Result<OpenProject> project_folder_create(const std::filesystem::path& chosen, std::string_view title);

// Removes the eight default topics (a project started with blank columns).
Status project_topics_clear(db::Connection& conn);

// Closes the project and deletes the database file it was created with,
// with its journal side files. For a creation that failed after the file
// was made.
void project_database_discard(OpenProject&& project);

}  // namespace tk
