/*
 * Takes messages from the main loop into a queue and works through them on a single thread.
 * submit() pushes under mutex_ and wakes run(), which takes one message at a time to handle().
 * There the message is decoded and is answered with an error, posted back to the main loop as a
 * shell command, or given to the core's handler.
 */
#include "shell/command_relay.h"

#include <fmt/format.h>

namespace tk {

// thread_ is declared last in the class, so the queue, the mutex and the callbacks exist before
// run() starts using them.
CommandRelay::CommandRelay(std::string invoke_key, Invoke invoke, ShellCommand shell_command, PostMain post_main)
    : invoke_key_(std::move(invoke_key)),
      invoke_(std::move(invoke)),
      shell_command_(std::move(shell_command)),
      post_main_(std::move(post_main)),
      thread_([this] { run(); }) {}

CommandRelay::~CommandRelay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void CommandRelay::submit(std::string message, Respond respond) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Posted{std::move(message), std::move(respond)});
    }
    wake_.notify_one();
}

void CommandRelay::run() {
    for (;;) {
        Posted next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Reached with an empty queue only when stopping, so the destructor's join waits until
            // the queued messages are handled.
            if (queue_.empty()) return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        handle(std::move(next));
    }
}

void CommandRelay::handle(Posted posted) {
    auto request = bridge_request_decode(posted.message, invoke_key_);
    if (!request) {
        posted.respond({false, request.error().text()});
        return;
    }
    if (is_shell_command(request->command)) {
        post_main_([this, request = std::move(*request), respond = std::move(posted.respond)]() mutable {
            shell_command_(request, std::move(respond));
        });
        return;
    }
    std::string command = request->command;
    // The command name and the responder are copied, because the failure answers below still need
    // them after the move.
    IpcInvocation inv{std::move(request->command), std::move(request->args_json), posted.respond};
    // The handler answers through the invocation; exceptions never leave the
    // dispatcher, but this thread must outlive anything that slips past it.
    bool taken = false;
    try {
        taken = invoke_ && invoke_(std::move(inv));
    } catch (...) {
        posted.respond({false, fmt::format("Galat internal pada perintah {}", command)});
        return;
    }
    if (!taken) posted.respond({false, ipc_not_found_text(command)});
}

}  // namespace tk
