// IPC handlers: The AI assistant: provider keys, models, tools, assistant steps, and the MCP set-up details.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// ai_key_status: sync, needs no project; no arguments.
CommandResult cmd_ai_key_status(AppState& st, const Args& a);

// ai_key_set: sync; arguments: provider, key.
CommandResult cmd_ai_key_set(AppState& st, const Args& a);

// ai_key_delete: sync; arguments: provider.
CommandResult cmd_ai_key_delete(AppState& st, const Args& a);

// ai_models: async; arguments: provider.
CommandResult cmd_ai_models(AppState& st, const Args& a);

// ai_tools_list: sync; no arguments.
CommandResult cmd_ai_tools_list(AppState& st, const Args& a);

// ai_step: async, inline arm; arguments: messages.
CommandResult cmd_ai_step(AppState& st, const Args& a);

// ai_tool: async; arguments: name, input.
CommandResult cmd_ai_tool(AppState& st, const Args& a);

// ai_cancel: sync; no arguments.
CommandResult cmd_ai_cancel(AppState& st, const Args& a);

// mcp_info: sync; no arguments.
CommandResult cmd_mcp_info(AppState& st, const Args& a);

}  // namespace tk
