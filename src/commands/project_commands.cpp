/*
 * Answers requests about preferences, recent projects, the open project's life cycle, its settings
 * and backups, the dashboard and the change log. Handlers for preferences and recent projects work
 * without an open project, while those that read or write project data run inside with_project.
 * Input is checked in full before anything is saved. The file also works out which program an MCP
 * client should start, using the running executable, its folder and PATH.
 */
#include "commands/project_commands.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <shared_mutex>
#include <cstdlib>

#include "db/backup.h"
#include "lib/prefs.h"
#include "lib/program_files.h"
#include "app/project_check.h"
#include "app/project_ops.h"
#include "lib/unicode.h"
#include "repo/change_log_query.h"
#include "repo/dashboard.h"

namespace tk {

CommandResult cmd_prefs_get(AppState&, const Args&) { return prefs_to_json(prefs_load()); }

CommandResult cmd_prefs_set(AppState&, const Args& a) {
    // The record follows the rules of the file: keys of other versions may
    // repeat there, the record's own may not.
    TK_ASSIGN(auto p, a.req_with_repeats("p"));
    // Repeated keys travel beside the decoded value, in p.repeated, so they have to be judged
    // here: prefs_from_json is given the value alone. Nothing is saved until both tests have
    // passed.
    if (Status repeats = prefs_repeats_check(p.repeated); !repeats) return fail(a.invalid("p", repeats.error()));
    auto prefs = prefs_from_json(p.value);
    if (!prefs) return fail(a.invalid("p", prefs.error()));
    TK_TRY(prefs_save(*prefs));
    return null_answer();
}

CommandResult cmd_recent_projects(AppState&, const Args&) {
    OrderedJson out = OrderedJson::array();
    for (const auto& r : recent_projects_list()) out.push_back(to_ordered_json(r));
    return out;
}

CommandResult cmd_recent_remove(AppState&, const Args& a) {
    TK_ASSIGN(auto path, a.req_path("path"));
    TK_TRY(recent_remove(path.string()));
    return null_answer();
}

CommandResult cmd_startup_project(AppState&, const Args&) {
    auto found = startup_project_of_process();
    // Having no startup project is not an error; it is answered as null.
    return found ? OrderedJson(*found) : OrderedJson(nullptr);
}

CommandResult cmd_project_create(AppState& st, const Args& a) {
    TK_ASSIGN(auto path, a.req_path("path"));
    TK_ASSIGN(auto title, a.req_string("title"));
    TK_ASSIGN(bool sample, a.req_bool("sample"));
    TK_ASSIGN(auto blank, a.opt_bool("blankColumns"));
    // A missing blankColumns counts as false.
    TK_ASSIGN(auto info, project_create_body(st, path, title, sample, blank.value_or(false)));
    return to_ordered_json(info);
}

CommandResult cmd_project_open(AppState& st, const Args& a) {
    TK_ASSIGN(auto path, a.req_path("path"));
    TK_ASSIGN(auto info, project_open(st, path));
    return to_ordered_json(info);
}

CommandResult cmd_project_close(AppState& st, const Args&) {
    TK_TRY(project_close(st));
    return null_answer();
}

CommandResult cmd_project_info(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        OrderedJson out = to_ordered_json(project_info_build(p));
        // Only while the check after opening has found damage.
        if (auto warning = project_warning_get(st, p.path)) out["warning"] = *warning;
        return out;
    });
}

std::filesystem::path mcp_program(const std::filesystem::path& self, std::string_view path_list) {
    namespace fs = std::filesystem;
    constexpr std::string_view kName = "tanakora";
    if (self.filename() == kName) return self;
    // The error_code forms keep a missing or unreadable path from throwing; such a path simply
    // counts as not runnable. Links are followed, and of the permissions only the owner's execute
    // bit is looked at.
    auto runnable = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p, ec) && (fs::status(p, ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    if (fs::path beside = self.parent_path() / kName; runnable(beside)) return beside;
    // Walks the folders between colons. With "/usr/bin:/bin" (13 characters) the first piece is 0
    // to 8, start becomes 9, the second piece runs to 13, and start 14 ends the loop. Setting
    // start past the colon is what guarantees an end, even for an empty list.
    for (size_t start = 0; start <= path_list.size();) {
        size_t colon = path_list.find(':', start);
        if (colon == std::string_view::npos) colon = path_list.size();
        std::string_view dir = path_list.substr(start, colon - start);
        // Empty entries, as in "/bin::/usr/bin", are skipped and do not stand for the current
        // folder.
        if (!dir.empty())
            if (fs::path found = fs::path(dir) / kName; runnable(found)) return found;
        start = colon + 1;
    }
    // Nothing runnable was found, so the bare name is given and finding it is left to whoever
    // starts it.
    return fs::path(kName);
}

CommandResult cmd_mcp_info(AppState& st, const Args&) {
    std::error_code ec;
    // On Linux this link leads to the executable of the running process. Without it there is no
    // folder to search from, so the request fails.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    const char* path_env = std::getenv("PATH");
    // The installed command beside the window's own program comes first:
    // it serves MCP quickly.
    auto exe = program_sibling_path(kFrontProgram);
    // If the installed command is absent, or asking about it gives an error, the search in
    // mcp_program takes over. An unset PATH is passed as empty text, since a string_view cannot be
    // built from null.
    if (!std::filesystem::is_regular_file(exe, ec)) exe = mcp_program(self, path_env ? path_env : "");
    std::optional<std::filesystem::path> root;
    {
        // The path is copied under a shared lock, so the JSON below is built without holding the
        // mutex.
        std::shared_lock lock(st.project_root_mutex);
        root = st.project_root;
    }
    OrderedJson out;
    // Linux paths may hold bytes that are not valid UTF-8, while JSON text has to be UTF-8, so
    // both paths are converted.
    out["exe"] = utf8_lossy(exe.string());
    // With no project open the value is empty text, not null.
    out["project"] = root ? utf8_lossy(root->string()) : std::string();
    return out;
}

CommandResult cmd_project_settings_set(AppState& st, const Args& a) {
    TK_ASSIGN(Json values, a.req<Json>("values"));
    if (!values.is_object()) return fail(a.invalid("values", Error(fmt::format("diharapkan objek, bukan {}", json_type_name(values)))));
    std::map<std::string, std::string> texts;
    for (const auto& [key, v] : values.items()) {
        // The whole object is checked before the project is taken, so one wrong value stops every
        // change. For {"title": 5} the message names `title` and the type that was found.
        if (!v.is_string())
            return fail(a.invalid("values", Error(fmt::format("kolom `{}`: diharapkan teks, bukan {}", key, json_type_name(v)))));
        texts[key] = v.get<std::string>();
    }
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto info, project_settings_write(p, texts));
        return to_ordered_json(info);
    });
}

CommandResult cmd_project_backup(AppState& st, const Args&) {
    return with_project(st, [](OpenProject& p) -> CommandResult {
        // The number of backups to keep is read anew on each request, so a changed preference
        // applies to the next backup.
        TK_ASSIGN(auto path, backup_make(p, prefs_backup_keep(prefs_load())));
        return OrderedJson(path.string());
    });
}

CommandResult cmd_dashboard_stats(AppState& st, const Args&) {
    return with_project(st, [](OpenProject& p) -> CommandResult { return dashboard_stats_query(p.connection); });
}

CommandResult cmd_change_log(AppState& st, const Args& a) {
    TK_ASSIGN(auto taxon_id, a.opt_int("taxonId"));
    // A negative limit is no limit to SQLite: the whole journal would come back.
    TK_ASSIGN(auto limit, a.opt_uint("limit"));
    // A missing limit means 100 entries. Larger values are capped before the cast:
    // 9223372036854775808 would turn negative as int64_t and lift the limit, but here it becomes
    // 9223372036854775807.
    const auto most = static_cast<int64_t>(std::min<uint64_t>(limit.value_or(100), INT64_MAX));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto entries, change_log_query(p.connection, taxon_id, most));
        return change_log_to_json(entries);
    });
}

}  // namespace tk
