#include "commands/ai_commands.h"

namespace tk {

CommandResult cmd_ai_key_status(AppState&, const Args&) { return fail(command_not_built("ai_key_status")); }

CommandResult cmd_ai_key_set(AppState&, const Args&) { return fail(command_not_built("ai_key_set")); }

CommandResult cmd_ai_key_delete(AppState&, const Args&) { return fail(command_not_built("ai_key_delete")); }

CommandResult cmd_ai_models(AppState&, const Args&) { return fail(command_not_built("ai_models")); }

CommandResult cmd_ai_tools_list(AppState&, const Args&) { return fail(command_not_built("ai_tools_list")); }

CommandResult cmd_ai_step(AppState&, const Args&) { return fail(command_not_built("ai_step")); }

CommandResult cmd_ai_tool(AppState&, const Args&) { return fail(command_not_built("ai_tool")); }

CommandResult cmd_ai_cancel(AppState&, const Args&) { return fail(command_not_built("ai_cancel")); }

CommandResult cmd_mcp_info(AppState&, const Args&) { return fail(command_not_built("mcp_info")); }

}  // namespace tk
