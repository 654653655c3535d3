// The assistant's tools as IPC commands: the catalogue for the panel, and
// one tool call run against a connection of its own.
#pragma once

#include "commands/handler.h"

namespace tk {

CommandResult cmd_ai_tools_list(AppState& st, const Args& a);
// Arguments "name" (text) and "input" (any JSON value). Runs on the worker
// pool: the tool opens the project anew, its long work shows in the job
// panel as "Asisten AI · …", and the answer is the `ToolResult`.
CommandResult cmd_ai_tool(AppState& st, const Args& a);

}  // namespace tk
