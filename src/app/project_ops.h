// Managing projects from the interface: creating, opening, closing and
// describing the current project, its descriptive settings, and the list of
// recently opened projects kept in the preferences.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/project_folder.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct AppState;

inline constexpr size_t kRecentProjectsMax = 12;

// Built afresh from the database on every call; the core keeps no copy.
struct ProjectInfo {
    std::string path;
    std::string title;
    std::string author;
    std::string description;
    std::string publisher;
    std::string license;
    std::string created;
    // While another program (another window, the command line, the MCP
    // server) has the project open too: the sentence that says so.
    std::string elsewhere;
};
constexpr auto record_fields(std::type_identity<ProjectInfo>) {
    using P = ProjectInfo;
    return std::make_tuple(field("path", &P::path), field("title", &P::title), field("author", &P::author),
                           field("description", &P::description), field("publisher", &P::publisher),
                           field("license", &P::license), field("created", &P::created),
                           sparse_field("elsewhere", &P::elsewhere));
}
OrderedJson to_ordered_json(const ProjectInfo& info);

struct RecentProject {
    std::string path;
    std::string name;
    bool exists = false;
    std::optional<std::string> modified;  // "%d-%m-%Y %H:%M", local time
};
constexpr auto record_fields(std::type_identity<RecentProject>) {
    using R = RecentProject;
    return std::make_tuple(field("path", &R::path), field("name", &R::name), field("exists", &R::exists),
                           field("modified", &R::modified));
}
OrderedJson to_ordered_json(const RecentProject& r);

// Never fails: a missing or unreadable setting is the empty text.
ProjectInfo project_info_build(OpenProject& project);

// Makes the project current: recent list, backup on open when due, then the
// application state, then the background soundness check. Failures of the recent list and of the backup are
// ignored; only a broken project lock stops it.
Result<ProjectInfo> project_activate(AppState& st, OpenProject project);

// Opens a project folder (a picked data.sqlite stands for its folder).
Result<ProjectInfo> project_open(AppState& st, const std::filesystem::path& path);

// Closing with no project open is no failure.
Status project_close(AppState& st);

// Creates a project and makes it current. A creation that fails after its
// database was made removes that file again, so that a retry can succeed.
Result<ProjectInfo> project_create_body(AppState& st, const std::filesystem::path& path, const std::string& title,
                                        bool sample, bool blank_columns);

// A key of project_settings_set: 1 to 64 ASCII letters, digits, "_", "-"
// and inner single dots, so that "project." plus the key is one plain name.
// Fails with 'Kunci pengaturan tidak valid: "{}"'.
Status project_setting_key_check(std::string_view key);

// Writes "project.<key>" for each member in one transaction: a failing
// write leaves every setting as it was. Every key is checked first.
Result<ProjectInfo> project_settings_write(OpenProject& project, const std::map<std::string, std::string>& values);

std::vector<RecentProject> recent_projects_list();
Status recent_remove(const std::string& path);

// The first argument that names a project folder (".tanakora" or ".kelvora"
// once trailing slashes are set aside), unchanged.
std::optional<std::string> startup_project_find(const std::vector<std::string>& args);
// The same over this process's own arguments after the program path.
std::optional<std::string> startup_project_of_process();

}  // namespace tk
