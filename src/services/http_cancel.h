// Cancelling the web requests of a job. While an HttpCancelScope lives, the
// requests its thread sends through the process's HTTP client stop when the
// flag is set: one in flight ends within about a second (the client asks
// the flag through the whole exchange, waiting for the answer included)
// and none is opened after; both fail with kHttpCancelledText. A cancelled
// job then stops at the request it is waiting on, instead of after every
// request it had left. Scopes nest; a null flag changes nothing.
#pragma once

#include <atomic>
#include <memory>

namespace tk {

inline constexpr const char* kHttpCancelledText = "Dibatalkan oleh pengguna";

class HttpCancelScope {
public:
    explicit HttpCancelScope(std::shared_ptr<std::atomic<bool>> flag);
    ~HttpCancelScope();
    HttpCancelScope(const HttpCancelScope&) = delete;
    HttpCancelScope& operator=(const HttpCancelScope&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> flag_;
    const std::atomic<bool>* previous_;
};

// The flag of the calling thread's innermost scope; null outside any.
const std::atomic<bool>* http_cancel_flag();
// True when that flag is set.
bool http_cancel_requested();

}  // namespace tk
