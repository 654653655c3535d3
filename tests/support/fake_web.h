// A stand-in for the online services: an HTTP server on 127.0.0.1 that
// answers recorded texts by request target (path and query), with the status,
// headers and delay each answer asks for, serves any number of connections at
// once and keeps every request it got.
//
// The program's client reaches it through the routing of
// services/http_client.h: a request for https://api.gbif.org/v1/species/match?name=X
// arrives as GET /api.gbif.org/v1/species/match?name=X. Inside a test,
// `FakeWeb::route_here()` installs a client that does so; a child process
// gets the same by TK_SERVICES_BASE=`base()`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "services/http_client.h"

namespace tk::testing {

struct FakeAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Further headers, such as {"Retry-After", "2"}.
    std::vector<std::pair<std::string, std::string>> headers;
    // Waits this long before answering (a slow or hanging service).
    int delay_ms = 0;
    // Announces more body than it sends, then closes: a broken transfer.
    bool truncate = false;
    // Sends no Content-Length: the body ends when the connection closes.
    bool unannounced = false;
    // Waits until `FakeWeb::release_held()` before answering: a service the
    // test holds mid-request for as long as it needs, with no clock involved.
    bool held = false;
    // Sends no length and then `body` (64 KiB of "x" when empty) again and
    // again until the client hangs up or the fake stops: a body without end.
    bool endless = false;
    // Announces the body's length and sends its first byte, then one more
    // byte each time `FakeWeb::trickle(n)` lets n go: an answer that never
    // ends by itself, at whatever pace the test sets.
    bool trickle = false;
};

struct FakeRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;   // without the "?"
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

class FakeWeb {
public:
    // Port 0 takes any free port.
    explicit FakeWeb(uint16_t port = 0);
    ~FakeWeb();
    FakeWeb(const FakeWeb&) = delete;
    FakeWeb& operator=(const FakeWeb&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT", the value for TK_SERVICES_BASE.
    std::string base() const;

    // The answer for one target. A target with a query matches only that
    // exact query; one without matches its path whatever the query.
    void on(const std::string& target, FakeAnswer answer);
    // Answers given in turn; the last one repeats.
    void on_sequence(const std::string& target, std::vector<FakeAnswer> answers);
    // A 200 JSON answer (`body` is the text sent, well-formed or not).
    void json(const std::string& target, std::string body, int status = 200);
    // What a target that matches nothing gets (by default a 404).
    void otherwise(FakeAnswer answer);
    // Routes from a JSON array of {target, status, body, contentType,
    // headers, delayMs, truncate}; `body` may be a text or any JSON value,
    // and entries of one target form a sequence.
    Status load_routes(const Json& routes);

    std::vector<FakeRequest> requests() const;
    // Requests whose target starts with `prefix`.
    size_t count(const std::string& prefix) const;
    // Targets that matched no recorded answer.
    std::vector<std::string> unmatched() const;
    void clear_requests();
    // Waits until `n` requests whose target starts with `prefix` have come
    // in; false after a minute (something hung).
    bool wait_for_requests(const std::string& prefix, size_t n) const;
    // Lets every held answer go, now and from now on.
    void release_held();
    // Lets `n` more bytes of trickling answers go (shared by all of them).
    void trickle(size_t n);
    // Waits until `n` trickling or endless answers have sent their head and
    // first bytes; false after a minute (something hung).
    bool wait_for_streams(size_t n) const;
    // Answers no more than `per_second` requests a second, whatever number
    // of connections ask at once, the way a service holds its clients to
    // its limit: a request early for its turn waits for it. 0 lifts it.
    void rate_limit(double per_second);
    // Keeps each connection open for the client's next request, as real
    // services do; off, every answer closes its connection.
    void keep_alive(bool on);
    // Connections accepted so far.
    size_t connections() const;

    // Sends every request of this process here for the life of the returned
    // object. The time-out only catches a hung exchange: a busy machine may
    // take seconds over a local answer. A test of time-outs routes its slow
    // request alone through a short one of its own.
    std::unique_ptr<ScopedHttpClient> route_here(int64_t timeout_ms = 60000) const;

private:
    struct Route {
        std::vector<FakeAnswer> answers;
        size_t next = 0;
    };
    void accept_loop();
    void serve(int fd);
    FakeAnswer answer_for(const FakeRequest& r);
    void stream(int fd, const FakeAnswer& a, const std::string& head);

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    bool stopping_ = false;
    bool released_ = false;
    bool keep_alive_ = false;
    size_t connections_ = 0;
    size_t trickle_allowance_ = 0;
    size_t streams_started_ = 0;
    std::chrono::steady_clock::duration turn_{0};
    std::chrono::steady_clock::time_point next_turn_{};
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    std::map<std::string, Route> routes_;
    std::optional<FakeAnswer> otherwise_;
    std::vector<FakeRequest> requests_;
    std::vector<std::string> unmatched_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace tk::testing
