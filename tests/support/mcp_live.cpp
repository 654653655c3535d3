/*
 * Runs the server on its own thread, fed through a pipe, so a test can send a line and look at
 * replies while the session is still open. The server's callback stores replies under the mutex
 * and wakes the waiting test.
 */
#include "support/mcp_live.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tk::testing {

McpLiveSession::McpLiveSession(McpServerState& state) {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    // The buffer takes over the reading end and closes it when destroyed.
    buf_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fds_[0], std::ios::in);
    in_ = std::make_unique<std::istream>(buf_.get());
    server_ = std::thread([this, &state] {
        outcome_ = mcp_serve_stream(state, *in_, [this](std::string_view t) -> Status {
            std::lock_guard lock(mutex_);
            replies_.push_back(Json::parse(t));
            wake_.notify_all();
            return {};
        });
    });
}

McpLiveSession::~McpLiveSession() { finish(); }

void McpLiveSession::send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fds_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ADD_FAILURE() << "the server's input took less than " << line;
}

Json McpLiveSession::wait_reply(const Json& id) {
    std::unique_lock lock(mutex_);
    Json found;
    wake_.wait_for(lock, std::chrono::minutes(1), [&] {
        for (const Json& r : replies_)
            if (r.is_object() && r.contains("id") && r["id"] == id) found = r;
        return !found.is_null();
    });
    return found;
}

bool McpLiveSession::wait_replies(size_t n) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::minutes(1), [&] { return replies_.size() >= n; });
}

Status McpLiveSession::finish() {
    // Closing the writing end gives the server the end of its input, on which the join depends.
    // The outcome is read only after the join, and a second call, such as the destructor's, skips
    // both steps.
    if (fds_[1] >= 0) {
        ::close(fds_[1]);
        fds_[1] = -1;
        server_.join();
    }
    return outcome_;
}

std::vector<Json> McpLiveSession::replies() {
    std::lock_guard lock(mutex_);
    return replies_;
}

}  // namespace tk::testing
