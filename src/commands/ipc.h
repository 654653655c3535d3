// The IPC door of the core: one named command with a JSON object of
// arguments in, one answer out (a compact JSON value, or a failure text).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tk {

struct AppState;
class Args;

struct IpcAnswer {
    bool ok = false;
    // ok: the answer as compact JSON text; otherwise the failure message.
    std::string body;
};

struct IpcInvocation {
    std::string command;
    // The raw argument object as text, so that duplicate keys reach the decoder.
    std::string args_json;
    // Called exactly once, possibly from another thread (async and job modes).
    std::function<void(IpcAnswer)> respond;
};

// Answers true when the name is one of the commands (the invocation is then
// consumed and answered), false otherwise (the caller answers
// "Command {} not found" itself).
bool ipc_dispatch(AppState& st, IpcInvocation inv);

// ipc_dispatch for front ends that have no answer of their own for an
// unknown name: such a call is answered with `ipc_not_found_text`.
void ipc_invoke(AppState& st, IpcInvocation inv);
std::string ipc_not_found_text(std::string_view command);

// How a command runs: inside the call, as a task on the worker pool
// (answered when it ends), or by starting a job (answered with its id).
enum class CommandMode { sync, async, job };

struct CommandSpec;
// The command named exactly so (case-sensitive), or null.
const CommandSpec* ipc_command_find(std::string_view name);
// The whole table, in its declared order.
std::span<const CommandSpec> ipc_commands();

}  // namespace tk
