#include "commands/project_commands.h"

namespace tk {

CommandResult cmd_prefs_get(AppState&, const Args&) { return fail(command_not_built("prefs_get")); }

CommandResult cmd_prefs_set(AppState&, const Args&) { return fail(command_not_built("prefs_set")); }

CommandResult cmd_recent_projects(AppState&, const Args&) { return fail(command_not_built("recent_projects")); }

CommandResult cmd_recent_remove(AppState&, const Args&) { return fail(command_not_built("recent_remove")); }

CommandResult cmd_startup_project(AppState&, const Args&) { return fail(command_not_built("startup_project")); }

CommandResult cmd_project_create(AppState&, const Args&) { return fail(command_not_built("project_create")); }

CommandResult cmd_project_open(AppState&, const Args&) { return fail(command_not_built("project_open")); }

CommandResult cmd_project_close(AppState&, const Args&) { return fail(command_not_built("project_close")); }

CommandResult cmd_project_info(AppState&, const Args&) { return fail(command_not_built("project_info")); }

CommandResult cmd_project_settings_set(AppState&, const Args&) { return fail(command_not_built("project_settings_set")); }

CommandResult cmd_project_backup(AppState&, const Args&) { return fail(command_not_built("project_backup")); }

CommandResult cmd_dashboard_stats(AppState&, const Args&) { return fail(command_not_built("dashboard_stats")); }

CommandResult cmd_change_log(AppState&, const Args&) { return fail(command_not_built("change_log")); }

}  // namespace tk
