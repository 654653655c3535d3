/*
 * Serves prepared HTTP/1.1 answers over loopback sockets. One thread accepts connections and hands
 * each to a worker, which reads a request, logs it, picks its answer, sits out the waits set for
 * it and sends it. A single mutex guards the routes, log, counters and flags, and a single
 * condition variable serves waits of different kinds, so each wait checks its own condition after
 * waking. Destruction raises the stop flag, shuts the sockets to free blocked calls, then joins
 * the acceptor before the workers.
 */
#include "support/fake_web.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace tk::testing {

namespace {

// Changes only ASCII letters, whatever the locale, which is enough for comparing header names and
// the Connection value.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// False once the peer is gone (or the fake shut the socket).
bool send_all(int fd, std::string_view data) {
    // One send may take only part of the data, so the loop goes on from the first unsent byte.
    for (size_t sent = 0; sent < data.size();) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the whole test process.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads one request: head up to the blank line, then Content-Length bytes.
std::optional<FakeRequest> read_request(int fd) {
    std::string data;
    char buf[8192];
    size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Also the normal end of a kept-alive connection: the client closes it between requests,
        // recv gives 0, and the empty result ends the loop in serve.
        if (n <= 0) return std::nullopt;
        data.append(buf, static_cast<size_t>(n));
        // Gives up on a client that has sent more than 1 MiB without completing its head.
        if (data.size() > (1u << 20)) return std::nullopt;
    }
    FakeRequest r;
    std::string head = data.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    auto sp1 = first.find(' ');
    auto sp2 = first.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
    // "GET /a/b?x=1 HTTP/1.1" gives method "GET", target "/a/b?x=1", path "/a/b" and query "x=1".
    r.method = first.substr(0, sp1);
    r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = r.target.substr(q + 1);
    // A head with no header lines has no line break left in it, so the position starts at the end
    // and the loop is skipped.
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // Drops the blanks after the colon; a value of blanks alone becomes empty, since
            // erasing up to npos clears it.
            value.erase(0, value.find_first_not_of(" \t"));
            r.headers[lower(line.substr(0, colon))] = value;
        }
        pos = end + 2;
    }
    size_t length = 0;
    if (auto it = r.headers.find("content-length"); it != r.headers.end()) length = std::stoul(it->second);
    // The reads above may have gone past the blank line, so what follows its four characters is
    // already the start of the body.
    r.body = data.substr(head_end + 4);
    while (r.body.size() < length) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A client that closes early still gets its request recorded, with the shorter body.
        if (n <= 0) break;
        r.body.append(buf, static_cast<size_t>(n));
    }
    return r;
}

// Only a status of the wrong type is an error; other fields of an unexpected type are ignored and
// keep their defaults.
Result<FakeAnswer> answer_from_json(const Json& j) {
    FakeAnswer a;
    if (auto it = j.find("status"); it != j.end()) {
        if (!it->is_number_integer()) return fail("status harus bilangan bulat");
        a.status = it->get<int>();
    }
    // A text body is sent as it stands, without quotes; any other JSON value is sent as its
    // serialized text.
    if (auto it = j.find("body"); it != j.end()) a.body = it->is_string() ? it->get<std::string>() : it->dump();
    if (auto it = j.find("contentType"); it != j.end() && it->is_string()) a.content_type = it->get<std::string>();
    if (auto it = j.find("delayMs"); it != j.end() && it->is_number_integer()) a.delay_ms = it->get<int>();
    if (auto it = j.find("truncate"); it != j.end() && it->is_boolean()) a.truncate = it->get<bool>();
    if (auto it = j.find("endless"); it != j.end() && it->is_boolean()) a.endless = it->get<bool>();
    if (auto it = j.find("headers"); it != j.end() && it->is_object())
        for (auto h = it->begin(); h != it->end(); ++h)
            a.headers.emplace_back(h.key(), h->is_string() ? h->get<std::string>() : h->dump());
    return a;
}

}  // namespace

FakeWeb::FakeWeb(uint16_t port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
        throw std::runtime_error(fmt::format("FakeWeb: port {} tidak dapat dipakai", port));
    // With port 0 the system picks the port during bind, so the real number has to be read back
    // from the socket.
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses the listening socket at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeWeb::~FakeWeb() {
    {
        // The flag is set under the mutex so that a worker between checking its condition and
        // going to sleep cannot miss the wake-up below.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Frees workers blocked in recv or send, which the condition variable cannot reach. The
        // descriptors are only shut here; each worker closes its own.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    // Only the acceptor adds workers, so once it has ended the list is complete.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    // Joined without the mutex, since every worker takes it once more on its way out of serve.
    for (auto& t : workers) t.join();
}

std::string FakeWeb::base() const { return fmt::format("http://127.0.0.1:{}", port_); }

void FakeWeb::on(const std::string& target, FakeAnswer answer) { on_sequence(target, {std::move(answer)}); }

void FakeWeb::on_sequence(const std::string& target, std::vector<FakeAnswer> answers) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier answers for the target and starts again from the first.
    routes_[target] = Route{std::move(answers), 0};
}

void FakeWeb::json(const std::string& target, std::string body, int status) {
    FakeAnswer a;
    a.status = status;
    a.body = std::move(body);
    on(target, std::move(a));
}

void FakeWeb::otherwise(FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    otherwise_ = std::move(answer);
}

Status FakeWeb::load_routes(const Json& routes) {
    if (!routes.is_array()) return fail("rute harus berupa larik");
    // Entries are grouped first because on_sequence replaces a target's answers: entries for A, B,
    // A must become one call for A with two answers. No route changes until the whole array is
    // read, so a malformed entry leaves the present routes alone.
    std::map<std::string, std::vector<FakeAnswer>> grouped;
    std::vector<std::string> order;
    for (const auto& r : routes) {
        if (!r.is_object() || !r.contains("target") || !r["target"].is_string())
            return fail("setiap rute harus berupa objek dengan target berupa teks");
        TK_ASSIGN(auto answer, answer_from_json(r));
        const std::string target = r["target"].get<std::string>();
        if (!grouped.contains(target)) order.push_back(target);
        grouped[target].push_back(std::move(answer));
    }
    for (const auto& t : order) on_sequence(t, std::move(grouped[t]));
    return {};
}

std::vector<FakeRequest> FakeWeb::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t FakeWeb::count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                             [&](const FakeRequest& r) { return r.target.starts_with(prefix); }));
}

std::vector<std::string> FakeWeb::unmatched() const {
    std::lock_guard lock(mutex_);
    return unmatched_;
}

// Affects later counts and waits, which look only at the log; routes keep their place in their
// sequences.
void FakeWeb::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    unmatched_.clear();
}

std::unique_ptr<ScopedHttpClient> FakeWeb::route_here(int64_t timeout_ms) const {
    HttpClientOptions o;
    o.user_agent = http_user_agent();
    o.timeout_ms = timeout_ms;
    o.services_base = base();
    return std::make_unique<ScopedHttpClient>(std::move(o));
}

void FakeWeb::accept_loop() {
    for (;;) {
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        // Checking the flag and registering the descriptor happen under one lock, so the
        // destructor either finds the connection in the list or this loop sees the stop and closes
        // it.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        ++connections_;
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

bool FakeWeb::wait_for_requests(const std::string& prefix, size_t n) const {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::minutes(1), [&] {
        return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const FakeRequest& r) {
                   return r.target.starts_with(prefix);
               })) >= n;
    });
}

void FakeWeb::trickle(size_t n) {
    {
        std::lock_guard lock(mutex_);
        // Adds to what is left over, so bytes may be granted before a stream has started.
        trickle_allowance_ += n;
    }
    wake_.notify_all();
}

bool FakeWeb::wait_for_streams(size_t n) const {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::minutes(1), [&] { return streams_started_ >= n; });
}

void FakeWeb::stream(int fd, const FakeAnswer& a, const std::string& head) {
    auto started = [this] {
        {
            std::lock_guard lock(mutex_);
            ++streams_started_;
        }
        wake_.notify_all();
    };
    // The head goes out with no Content-Length, and the loop ends only when a send fails or the
    // fake stops.
    if (a.endless) {
        const std::string chunk = a.body.empty() ? std::string(64 * 1024, 'x') : a.body;
        if (!send_all(fd, head + "\r\n" + chunk)) return;
        started();
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            if (!send_all(fd, chunk)) return;
        }
    }
    std::string_view body = a.body;
    // For the body "abc" this announces 3 and sends "a"; two granted bytes then finish it.
    if (!send_all(fd, fmt::format("{}Content-Length: {}\r\n\r\n{}", head, body.size(), body.substr(0, 1)))) return;
    started();
    for (size_t at = 1; at < body.size(); ++at) {
        {
            // The lock covers taking one byte from the shared allowance but not the send, so a
            // slow client does not hold up the other connections.
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || trickle_allowance_ > 0; });
            if (stopping_) return;
            --trickle_allowance_;
        }
        if (!send_all(fd, body.substr(at, 1))) return;
    }
}

void FakeWeb::release_held() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    wake_.notify_all();
}

void FakeWeb::rate_limit(double per_second) {
    std::lock_guard lock(mutex_);
    // The gap between two answers: 4 per second gives 250 ms. Zero means no limit and is what
    // serve tests for.
    turn_ = per_second > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(1.0 / per_second))
                           : std::chrono::steady_clock::duration{0};
    // Forgets turns already handed out, so the next request under the new rate goes at once.
    next_turn_ = {};
}

void FakeWeb::keep_alive(bool on) {
    std::lock_guard lock(mutex_);
    keep_alive_ = on;
}

size_t FakeWeb::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

FakeAnswer FakeWeb::answer_for(const FakeRequest& r) {
    std::lock_guard lock(mutex_);
    // Logged before any hold, delay or sending, so wait_for_requests can return while the answer
    // is still being held back.
    requests_.push_back(r);
    wake_.notify_all();
    auto it = routes_.find(r.target);
    // The exact target is tried first, so a route with a query wins over one for the bare path.
    if (it == routes_.end()) it = routes_.find(r.path);
    if (it == routes_.end() || it->second.answers.empty()) {
        unmatched_.push_back(r.target);
        if (otherwise_) return *otherwise_;
        FakeAnswer a;
        a.status = 404;
        a.content_type = "text/plain";
        a.body = "tidak ada jawaban rekaman untuk " + r.target;
        return a;
    }
    Route& route = it->second;
    // The index stops at the last answer: with two answers, successive requests get 0, 1, 1 and so
    // on.
    FakeAnswer a = route.answers[std::min(route.next, route.answers.size() - 1)];
    if (route.next < route.answers.size()) ++route.next;
    return a;
}

void FakeWeb::serve(int fd) {
    while (auto request = read_request(fd)) {
        FakeAnswer a = answer_for(*request);
        bool stopped = false;
        bool keep = false;
        // The predicate also covers a release that came before this request, in which case there
        // is no wait.
        if (a.held) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || released_; });
            stopped = stopping_;
        }
        {
            std::unique_lock lock(mutex_);
            // Answers that end by closing (streams, no length, cut bodies)
            // cannot share their connection.
            keep = keep_alive_ && !a.endless && !a.trickle && !a.unannounced && !a.truncate &&
                   lower(request->headers["connection"]) != "close";
            if (!stopped && turn_.count() > 0) {
                // Reserves a turn under the lock before sleeping. At 4 per second, three requests
                // arriving together get turns at 0, 250 and 500 ms; after an idle spell the turn
                // is now, so unused turns do not add up to a burst.
                const auto turn = std::max(std::chrono::steady_clock::now(), next_turn_);
                next_turn_ = turn + turn_;
                // Gives true only when the fake is stopping; reaching the turn gives false and the
                // answer goes on.
                stopped = wake_.wait_until(lock, turn, [this] { return stopping_; });
            }
        }
        if (a.delay_ms > 0 && !stopped) {
            std::unique_lock lock(mutex_);
            stopped = wake_.wait_for(lock, std::chrono::milliseconds(a.delay_ms), [this] { return stopping_; });
        }
        if (stopped) break;
        std::string out = fmt::format("HTTP/1.1 {} {}\r\nConnection: {}\r\n", a.status, http_status_reason(a.status),
                                      keep ? "keep-alive" : "close");
        if (!a.content_type.empty()) out += fmt::format("Content-Type: {}\r\n", a.content_type);
        for (const auto& [name, value] : a.headers) out += fmt::format("{}: {}\r\n", name, value);
        if (a.endless || a.trickle) {
            stream(fd, a, out);
        } else {
            // The blank line ends the head without a length, leaving the close to mark the end of
            // the body. A truncated answer announces 64 bytes too many: 74 for a body of 10.
            if (a.unannounced) out += "\r\n";
            else out += fmt::format("Content-Length: {}\r\n\r\n", a.body.size() + (a.truncate ? 64 : 0));
            out += a.body;
            if (!send_all(fd, out)) break;
        }
        if (!keep) break;
    }
    // Removing and closing under one lock keeps the destructor from shutting a descriptor number
    // that the system has since given to something else.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
}

}  // namespace tk::testing
