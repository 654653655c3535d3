// The IPC door of the core: one named command with a JSON object of
// arguments in, one answer out (a compact JSON value, or a failure text).
#pragma once

#include <functional>
#include <string>

namespace tk {

struct AppState;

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

}  // namespace tk
