// Takes every IPC message the page posts off the window's main loop. The
// main loop only copies the message text and hands it over; decoding, the
// key check and the command itself run on one command thread, so the window
// keeps drawing, scrolling and answering menus while a long command (a
// search over a 4 MB text, a bulk create of 50,000 names) runs. One thread
// keeps the synchronous commands strictly one after another, in the order
// the page sent them; asynchronous and job commands move on from there to
// their own threads as before. Answers go back through the responder, which
// delivers on the main loop; the shell's own commands, which open dialogs,
// are handed back to the main loop whole. Free of GTK so that a test can
// stand in for the main loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "commands/ipc.h"
#include "shell/bridge.h"

namespace tk {

class CommandRelay {
public:
    using Respond = std::function<void(IpcAnswer)>;
    // Runs a task on the main loop, after what is already queued there.
    using PostMain = std::function<void(std::function<void()>)>;
    // The core's handler: false when the name is no command of the core.
    using Invoke = std::function<bool(IpcInvocation)>;
    // A shell command ("shell_*"); called on the main loop.
    using ShellCommand = std::function<void(const BridgeRequest&, Respond)>;

    CommandRelay(std::string invoke_key, Invoke invoke, ShellCommand shell_command, PostMain post_main);
    // Runs what is already queued, then stops the command thread.
    ~CommandRelay();
    CommandRelay(const CommandRelay&) = delete;
    CommandRelay& operator=(const CommandRelay&) = delete;

    // Queues one posted message and returns at once; `respond` is called
    // exactly once, from the command thread or a thread the command uses.
    void submit(std::string message, Respond respond);

private:
    struct Posted {
        std::string message;
        Respond respond;
    };
    void run();
    void handle(Posted posted);

    std::string invoke_key_;
    Invoke invoke_;
    ShellCommand shell_command_;
    PostMain post_main_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Posted> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tk
