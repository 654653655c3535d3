// A project is a folder holding data.sqlite; this module decides whether a
// folder is one, prepares its sub-folders and opens its database with the
// settings every connection of the system shares.
#pragma once

#include <filesystem>
#include <string>

#include "db/connection.h"
#include "db/project_presence.h"
#include "lib/error.h"

namespace tk {

inline constexpr const char* kDatabaseFileName = "data.sqlite";
inline constexpr const char* kProjectSubfolders[] = {"media", "thumbs", "backup", "cache"};

// An opened project folder. Owns its connection: dropping it closes the
// database. `path` is kept exactly as it was given. An opening of the
// folder's own holds its presence there, which tells other programs it is open.
struct OpenProject {
    std::filesystem::path path;
    db::Connection connection;
    ProjectPresence presence;
};

// Opens one database file read-write (created when absent) and runs the
// connection's pragma batch. Never reads the path as an SQLite URI.
Result<db::Connection> db_open(const std::filesystem::path& file);

// Opens an existing project folder: refuses one without data.sqlite, creates
// the missing sub-folders, opens and migrates the database.
Result<OpenProject> project_folder_open(const std::filesystem::path& folder);

}  // namespace tk
