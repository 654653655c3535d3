// IPC handlers: Preferences, recent projects, opening and closing projects, the dashboard and the change log.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// prefs_get: sync, inline arm, needs no project; no arguments.
CommandResult cmd_prefs_get(AppState& st, const Args& a);

// prefs_set: sync, needs no project; arguments: p.
CommandResult cmd_prefs_set(AppState& st, const Args& a);

// recent_projects: sync, needs no project; no arguments.
CommandResult cmd_recent_projects(AppState& st, const Args& a);

// recent_remove: sync, needs no project; arguments: path.
CommandResult cmd_recent_remove(AppState& st, const Args& a);

// startup_project: sync, needs no project; no arguments.
CommandResult cmd_startup_project(AppState& st, const Args& a);

// project_create: sync, needs no project; arguments: path, title, sample, blankColumns.
CommandResult cmd_project_create(AppState& st, const Args& a);

// project_open: sync, inline arm, needs no project; arguments: path.
CommandResult cmd_project_open(AppState& st, const Args& a);

// project_close: sync; no arguments.
CommandResult cmd_project_close(AppState& st, const Args& a);

// project_info: sync; no arguments.
CommandResult cmd_project_info(AppState& st, const Args& a);

// mcp_info: sync; no arguments. The running executable and the open
// project's folder, for the commands that connect an MCP client.
CommandResult cmd_mcp_info(AppState& st, const Args& a);

// The program an MCP client is told to start: `self` when it is the
// tanakora program; else a "tanakora" beside it, else the first on
// `path_list` (PATH's colon-separated folders), else the bare name. A front
// end that serves the interface for tests runs the same core but is no
// command a user gives a client.
std::filesystem::path mcp_program(const std::filesystem::path& self, std::string_view path_list);

// project_settings_set: sync; arguments: values.
CommandResult cmd_project_settings_set(AppState& st, const Args& a);

// project_backup: sync; no arguments.
CommandResult cmd_project_backup(AppState& st, const Args& a);

// dashboard_stats: sync; no arguments.
CommandResult cmd_dashboard_stats(AppState& st, const Args& a);

// change_log: sync, inline arm; arguments: taxonId, limit.
CommandResult cmd_change_log(AppState& st, const Args& a);

}  // namespace tk
