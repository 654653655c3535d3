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

// Argument "messages": the whole conversation. Reads the project title and
// the preferences afresh, runs one provider exchange and answers the
// `AiStepReply`. The project lock is held only while the title is read;
// the request's stop flag sits in the AI stop list while it runs.
CommandResult cmd_ai_step(AppState& st, const Args& a);
// Raises the cancel flags of every job the assistant's tools started and of
// every provider request in flight.
CommandResult cmd_ai_cancel(AppState& st, const Args& a);
// Argument "provider": the provider's chat models, or why there are none.
CommandResult cmd_ai_models(AppState& st, const Args& a);
// The API keys in the keyring: presence per provider, store, remove.
CommandResult cmd_ai_key_status(AppState& st, const Args& a);
CommandResult cmd_ai_key_set(AppState& st, const Args& a);
CommandResult cmd_ai_key_delete(AppState& st, const Args& a);

}  // namespace tk
