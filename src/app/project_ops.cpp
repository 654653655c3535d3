/*
 * Turns the interface's project requests into work on the database, the preferences and the
 * application state. Opening and creating both end in project_activate, which describes the
 * project, puts it at the head of the recent list, hands it to the application state and starts
 * the background check. Settings go through the project's own connection, while the recent list
 * lives in the preferences and is loaded afresh for each change. At startup the process's own
 * arguments are searched for a project folder.
 */
#include "app/project_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "db/backup.h"
#include "db/project_create.h"
#include "db/settings.h"
#include "app/app_state.h"
#include "lib/prefs.h"
#include "app/sample_project.h"
#include "app/project_check.h"
#include "lib/user_file.h"

namespace tk {

namespace {

// The outer test catches a read that failed, the inner one a key that is not set; both give empty
// text, so callers cannot tell them apart.
std::string setting_or_empty(OpenProject& project, const char* key) {
    auto v = setting_get(project.connection, key);
    return v && *v ? **v : std::string();
}

// Text of a path for the interface; bytes that are not UTF-8 are replaced
// when the JSON answer is written.
std::string path_text(const std::filesystem::path& p) { return p.string(); }

void recent_push(const std::string& path) {
    Prefs p = prefs_load();
    // Erasing first keeps a path from being listed twice: reopening the third entry moves it to
    // the front and the length stays the same. A new path on a full list makes 13 entries, and the
    // resize drops the last one, the longest unopened.
    std::erase(p.recent, path);
    p.recent.insert(p.recent.begin(), path);
    if (p.recent.size() > kRecentProjectsMax) p.recent.resize(kRecentProjectsMax);
    (void)prefs_save(p);  // the project opens even when the list cannot be saved
}

std::optional<std::string> modified_text(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    std::tm local{};
    if (!localtime_r(&st.st_mtim.tv_sec, &local)) return std::nullopt;
    char buf[32];
    std::strftime(buf, sizeof buf, "%d-%m-%Y %H:%M", &local);
    return std::string(buf);
}

}  // namespace

OrderedJson to_ordered_json(const ProjectInfo& info) { return record_to_json(info); }

OrderedJson to_ordered_json(const RecentProject& r) { return record_to_json(r); }

ProjectInfo project_info_build(OpenProject& project) {
    ProjectInfo info;
    info.path = path_text(project.path);
    info.title = project_title_get(project);
    info.author = setting_or_empty(project, "project.author");
    info.description = setting_or_empty(project, "project.description");
    info.publisher = setting_or_empty(project, "project.publisher");
    info.license = setting_or_empty(project, "project.license");
    info.created = setting_or_empty(project, "project.created");
    info.elsewhere = project_presence_text(project.presence);
    return info;
}

Result<ProjectInfo> project_activate(AppState& st, OpenProject project) {
    // Read now because the project is moved into the application state further down and cannot be
    // used after that.
    ProjectInfo info = project_info_build(project);
    recent_push(info.path);
    // The backup copies the whole file (gigabytes at a million taxa), so it
    // runs behind the open on a connection of its own and the project
    // answers at once.
    const Prefs p = prefs_load();
    std::optional<uint64_t> backup_keep;
    if (p.backupOnOpen && backup_due_on_open(project.path, p.backupIntervalMin)) backup_keep = prefs_backup_keep(p);
    // Copied before the move for the same reason. The check must start after the install: its
    // backup looks for this folder as the state's current project and records no basis when it
    // finds another or none.
    const auto folder = project.path;
    TK_TRY(app_state_install_project(st, std::move(project)));
    project_check_start(st, folder, backup_keep);
    return info;
}

Result<ProjectInfo> project_open(AppState& st, const std::filesystem::path& path) {
    TK_TRY(path_text_check(path.native()));
    std::filesystem::path folder = path;
    if (folder.filename() == kDatabaseFileName) folder = folder.parent_path();
    TK_ASSIGN(auto project, project_folder_open(folder));
    return project_activate(st, std::move(project));
}

Status project_close(AppState& st) { return app_state_close_project(st); }

Result<ProjectInfo> project_create_body(AppState& st, const std::filesystem::path& path, const std::string& title,
                                        bool sample, bool blank_columns) {
    TK_TRY(path_text_check(path.native()));
    TK_ASSIGN(auto project, project_folder_create(path, title));
    // The sample wins over blank_columns when both are set. With neither, the status is a plain
    // success and the new project keeps the topics it was created with.
    Status filled = sample ? project_sample_fill(project.connection)
                           : (blank_columns ? project_topics_clear(project.connection) : Status{});
    if (!filled) {
        // The project is given away here, so nothing after this may use it. The caller gets the
        // error from the filling.
        project_database_discard(std::move(project));
        return fail(std::move(filled).error());
    }
    return project_activate(st, std::move(project));
}

Status project_setting_key_check(std::string_view key) {
    auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    };
    // The empty test comes first because front() and back() need at least one character.
    // "map.zoom" passes, while ".map", "map." and "map..zoom" are refused.
    const bool ok = !key.empty() && key.size() <= 64 && std::all_of(key.begin(), key.end(), plain) &&
                    key.front() != '.' && key.back() != '.' && key.find("..") == std::string_view::npos;
    if (!ok) return fail(fmt::format("Kunci pengaturan tidak valid: \"{}\"", key));
    return {};
}

Result<ProjectInfo> project_settings_write(OpenProject& project, const std::map<std::string, std::string>& values) {
    for (const auto& entry : values) TK_TRY(project_setting_key_check(entry.first));
    // All or nothing: a form saved half would show a mix of old and new.
    TK_TRY(db::with_transaction(project.connection, [&]() -> Status {
        for (const auto& [key, value] : values) TK_TRY(setting_set(project.connection, "project." + key, value));
        return {};
    }));
    // Read back from the database after the commit, so the caller gets what is stored rather than
    // what was sent.
    return project_info_build(project);
}

std::vector<RecentProject> recent_projects_list() {
    std::vector<RecentProject> out;
    for (const auto& path : prefs_load().recent) {
        RecentProject r;
        r.path = path;
        r.name = path_file_stem(path);
        const auto db_file = std::filesystem::path(path) / kDatabaseFileName;
        struct stat st{};
        r.exists = ::stat(db_file.c_str(), &st) == 0;
        r.modified = modified_text(db_file);
        out.push_back(std::move(r));
    }
    return out;
}

Status recent_remove(const std::string& path) {
    Prefs p = prefs_load();
    std::erase(p.recent, path);
    return prefs_save(p);
}

std::optional<std::string> startup_project_find(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        std::string_view s = a;
        while (s.ends_with('/')) s.remove_suffix(1);
        if (s.ends_with(".tanakora") || s.ends_with(".kelvora")) return a;
    }
    return std::nullopt;
}

std::optional<std::string> startup_project_of_process() {
    const std::string all = user_file_read("/proc/self/cmdline").value_or("");
    std::vector<std::string> args;
    size_t start = 0;
    // Linux ends each argument with a NUL. For "app", NUL, "x.tanakora", NUL the pieces start at 0
    // and 4, and start then reaches 15, the size, so the last NUL adds no empty argument. Without
    // a final NUL, the end of the text closes the last piece.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return startup_project_find(args);
}

}  // namespace tk
