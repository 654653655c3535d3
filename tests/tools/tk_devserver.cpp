// tk-devserver: the core behind plain HTTP, for developing and testing the
// interface in an ordinary browser. It listens on 127.0.0.1 only and prints
// its address once it is listening:
//   POST /ipc/COMMAND   body = argument object -> 200 JSON answer,
//                       or 4xx {"error": MESSAGE}
//   GET  /events        the core's events as server-sent events
//   GET  /tanakora/PATH what tanakora://localhost/PATH answers
//   GET  anything else  the built interface, with the desktop's fallbacks
// One AppState serves the whole run. The desktop's own dialogs do not exist
// here; TK_DEVSERVER_DIALOG_PATH names the path the file dialogs "choose"
// for browser tests (several paths, one per line, for a multiple choice).
//
// Requests must name a loopback host, and a request sent from a page must
// come from a loopback origin: the server can read and write whatever the
// user can, so a web page elsewhere (or a DNS name rebound to 127.0.0.1)
// must not be able to drive it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "commands/ipc.h"
#include "app/app_state.h"
#include "lib/json.h"
#include "lib/percent_decode.h"
#include "media/uri_scheme.h"

namespace fs = std::filesystem;

namespace {

// The limit is tested before each further read, not after it, so the buffer can pass it by one
// chunk: 65536 bytes without a blank line still allow another 8192.
constexpr size_t kMaxHead = 64 * 1024;
// Compared with the declared Content-Length before the body loop starts, so a larger body is
// answered with 413 instead of being collected in memory.
constexpr size_t kMaxBody = 64 * 1024 * 1024;

// ---------------------------------------------------------------- events

struct Subscriber {
    // Guards queue and is the mutex that ready waits with. Where the hub's mutex_ is needed as
    // well, the hub's is taken first.
    std::mutex mutex;
    std::condition_variable ready;
    // Complete frames, oldest first. publish() appends and the connection thread in events() takes
    // from the front, so a slow socket holds up its own stream and not the publisher.
    std::deque<std::string> queue;
    bool closed = false;
};

// Fans events out by copying a frame into the queue of every current subscriber, without touching
// a socket. A subscriber gets what is published between its subscribe and unsubscribe; earlier
// events are not replayed.
class EventHub {
public:
    std::shared_ptr<Subscriber> subscribe() {
        auto s = std::make_shared<Subscriber>();
        std::lock_guard lock(mutex_);
        subs_.push_back(s);
        return s;
    }
    // Removal goes by pointer identity. It waits for a running publish(), so no frame is added to
    // s once this returns, and the caller's own shared_ptr keeps s alive until then.
    void unsubscribe(const std::shared_ptr<Subscriber>& s) {
        std::lock_guard lock(mutex_);
        subs_.remove(s);
    }
    void publish(const std::string& name, const std::string& payload) {
        // The blank line ends the event for the browser. A newline inside payload would cut the
        // data line short, so payload has to be single-line text.
        std::string frame = "event: " + name + "\ndata: " + payload + "\n\n";
        // Held for the whole loop, so two events published at the same time reach every queue in
        // the same order.
        std::lock_guard lock(mutex_);
        for (auto& s : subs_) {
            std::lock_guard sl(s->mutex);
            s->queue.push_back(frame);
            s->ready.notify_one();
        }
    }

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<Subscriber>> subs_;
};

// ---------------------------------------------------------------- HTTP

struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
        auto it = headers.find(name);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// send() may take only part of the data, so the view is shortened by what was accepted until
// nothing is left. False means the connection is unusable; MSG_NOSIGNAL turns a vanished peer into
// that result instead of a SIGPIPE.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Clients act on the number and not on the phrase, so a status without an entry can go out with
// the generic word.
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 501: return "Not Implemented";
        default: return "Status";
    }
}

// Writes the whole answer in one buffer and announces that the connection closes, since each
// connection serves a single request. For HEAD, Content-Length still gives the size that the body
// would have had.
void send_response(int fd, const Response& r, bool head_only = false) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason(r.status));
    bool has_length = false;
    for (const auto& [k, v] : r.headers) {
        // A length set by the handler wins over the body size; sending both could give the client
        // two conflicting values. Header names are case-insensitive, hence strcasecmp.
        if (strcasecmp(k.c_str(), "content-length") == 0) has_length = true;
        out += k + ": " + v + "\r\n";
    }
    bool has_cache = false;
    for (const auto& h : r.headers) has_cache |= strcasecmp(h.first.c_str(), "cache-control") == 0;
    if (!has_length) out += fmt::format("Content-Length: {}\r\n", r.body.size());
    // Without a caching rule from the handler the browser is told to store nothing, so a rebuilt
    // interface shows up on the next reload.
    out += has_cache ? "Connection: close\r\n\r\n" : "Connection: close\r\nCache-Control: no-store\r\n\r\n";
    if (!head_only) out += r.body;
    send_all(fd, out);
}

// A media file too large for memory goes out piece by piece from disk.
void send_streamed(int fd, const tk::UriResponse& r, bool head_only) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason(r.status));
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    // The length is added unconditionally here, unlike in send_response, so r.headers must not
    // bring one of its own. It is the length of the part being sent, which for a range is less
    // than the file.
    out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", r.file->length);
    if (!send_all(fd, out) || head_only) return;
    (void)tk::uri_response_body_send(r, [fd](std::string_view piece) { return send_all(fd, piece); });
}

Response json_response(int status, std::string body) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    r.body = std::move(body);
    return r;
}

// Building the object through the JSON library escapes quotes and control characters in message,
// so text that echoes a command name still gives valid JSON.
Response error_response(int status, const std::string& message) {
    return json_response(status, tk::json_dump(tk::Json{{"error", message}}));
}

// The cast to unsigned char matters: std::tolower is undefined for the negative values that bytes
// above 127 have where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The carriage return is stripped because std::getline splits at the line feed and leaves it at
// the end of every header line.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

// Reads one request; false when the peer sent nothing usable (the answer,
// if one is due, has been sent).
bool read_request(int fd, Request& req) {
    // Collects raw bytes until the blank line arrives. One recv may end in the middle of the head
    // or reach into the body, so whatever follows the head is kept for the body step below.
    std::string buf;
    size_t head_end = std::string::npos;
    char chunk[8192];
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (buf.size() > kMaxHead) {
            send_response(fd, error_response(413, "Permintaan terlalu besar"));
            return false;
        }
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
    }
    std::istringstream head(buf.substr(0, head_end));
    std::string line;
    std::getline(head, line);
    std::istringstream first(line);
    std::string version;
    first >> req.method >> req.target >> version;
    // A request line without a version, such as "GET /", leaves version empty and is refused here
    // too.
    if (req.method.empty() || req.target.empty() || !version.starts_with("HTTP/1.")) {
        send_response(fd, error_response(400, "Permintaan tidak valid"));
        return false;
    }
    while (std::getline(head, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // A header that appears twice keeps its last value. Names are stored in lower case, so
        // header() has to be asked with lower-case names.
        req.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    // The body is measured by Content-Length alone. A chunked body would otherwise be taken as
    // empty or keep its chunk markers, so it is refused outright.
    if (req.header("transfer-encoding")) {
        send_response(fd, error_response(501, "Transfer-Encoding tidak didukung"));
        return false;
    }
    size_t length = 0;
    if (auto cl = req.header("content-length")) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(cl->c_str(), &end, 10);
        // "12x" stops the parser at the x, and "-1" wraps to the largest unsigned value, so both
        // end in 413 just like a length that is really too large.
        if (cl->empty() || *end != '\0' || v > kMaxBody) {
            send_response(fd, error_response(413, "Permintaan terlalu besar"));
            return false;
        }
        length = static_cast<size_t>(v);
    }
    // The 4 skips the blank line's "\r\n\r\n". With a head of 100 bytes and 130 bytes received, 26
    // bytes of the body are already here.
    req.body = buf.substr(head_end + 4);
    while (req.body.size() < length) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        req.body.append(chunk, static_cast<size_t>(n));
    }
    // Cuts off bytes beyond the declared length. Without a Content-Length, length is 0 and the
    // body becomes empty.
    req.body.resize(length);
    return true;
}

// Compares the exact name after removing the port, so "localhost:5173" and "[::1]:8080" pass while
// "localhost.example" does not. Any port is accepted. The comparison is case-sensitive, and an
// IPv6 address without brackets is refused because it is cut at its first colon.
bool is_loopback_host(std::string_view host) {
    // host[:port], with IPv6 in brackets.
    std::string_view name = host;
    if (name.starts_with('[')) {
        auto close = name.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view rest = name.substr(close + 1);
        name = name.substr(0, close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
    } else if (auto colon = name.find(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool is_loopback_origin(std::string_view origin) {
    for (std::string_view scheme : {"http://", "https://"})
        if (origin.starts_with(scheme)) return is_loopback_host(origin.substr(scheme.size()));
    return false;
}

// Looks up the extension in lower case, so "LOGO.PNG" is served as image/png. Browsers refuse
// module scripts and stylesheets with an unsuitable type, so a new kind of asset may need an entry
// here.
std::string mime_type(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    };
    auto it = types.find(lower(file.extension().string()));
    return it == types.end() ? "application/octet-stream" : it->second;
}

// Gives nullopt when the file cannot be opened. An empty file gives an empty string: inserting
// nothing sets the stream's fail bit, but str() still works.
std::optional<std::string> read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------- server

class Server {
public:
    Server(fs::path ui_dir) : ui_dir_(std::move(ui_dir)) {
        // The emitter captures this, so the Server must stay at its address for as long as the
        // core can emit. Events may come from any thread, since the hub does its own locking.
        st_.emitter = [this](const std::string& name, const std::string& payload) { hub_.publish(name, payload); };
    }

    // Runs on the connection's own thread and answers one request. The Host and Origin checks come
    // before any routing, so no command or file is reached without them. The caller owns fd and
    // closes it afterwards.
    void handle(int fd) {
        Request req;
        if (!read_request(fd, req)) return;
        auto host = req.header("host");
        if (!host || !is_loopback_host(*host)) {
            send_response(fd, error_response(403, "Host tidak diizinkan"));
            return;
        }
        // A missing Origin is accepted, because plain navigation and command-line clients send
        // none; the Host check has already been passed by then.
        if (auto origin = req.header("origin"); origin && !is_loopback_origin(*origin)) {
            send_response(fd, error_response(403, "Asal permintaan tidak diizinkan"));
            return;
        }
        // When there is no '?', find gives npos and substr keeps the whole target.
        std::string raw_path = req.target.substr(0, req.target.find('?'));
        if (raw_path.starts_with("/ipc/")) {
            if (req.method != "POST") return send_response(fd, error_response(405, "Gunakan POST"));
            return send_response(fd, ipc(tk::percent_decode(raw_path.substr(5)), req.body));
        }
        if (req.method != "GET" && req.method != "HEAD") return send_response(fd, error_response(405, "Metode tidak diizinkan"));
        bool head = req.method == "HEAD";
        if (raw_path == "/events") return events(fd);
        if (raw_path.starts_with("/tanakora/")) {
            // Pages of this server are the only origin allowed to read media
            // from script; the request's own origin was checked as loopback.
            tk::UriSchemeOptions options;
            options.origin = req.header("origin").value_or("http://" + *host);
            options.stream_large_files = true;
            auto u = tk::uri_scheme_handle(st_, req.target.substr(10), req.header("range"), options);
            if (u.file) return send_streamed(fd, u, head);
            return send_response(fd, Response{u.status, u.headers, std::move(u.body)}, head);
        }
        send_response(fd, static_file(raw_path), head);
    }

    // Blocks until every counted command has been answered. It does not wait for event streams or
    // for answers still being written to a socket.
    void wait_idle() {
        std::unique_lock lock(pending_mutex_);
        pending_done_.wait(lock, [&] { return pending_ == 0; });
    }

private:
    // Turns the callback style of ipc_dispatch into a blocking call: respond fills the promise,
    // from this thread or another, and the connection thread waits on the future. respond must run
    // exactly once per call, as a second set_value throws and pending_ would drop too far.
    Response ipc(const std::string& command, const std::string& body) {
        if (command.starts_with("shell_")) return shell(command, body);
        // Shared with the answer, which may come from a worker thread while
        // this one is already done waiting.
        auto promise = std::make_shared<std::promise<tk::IpcAnswer>>();
        auto answer = promise->get_future();
        {
            // Counted before the dispatch because respond may already run inside it; the unsigned
            // count would otherwise wrap below zero.
            std::lock_guard lock(pending_mutex_);
            ++pending_;
        }
        auto respond = [this, promise](tk::IpcAnswer a) {
            // The answer is stored before the count drops, so when wait_idle() sees 0, every
            // counted call has its answer in place.
            promise->set_value(std::move(a));
            std::lock_guard lock(pending_mutex_);
            if (--pending_ == 0) pending_done_.notify_all();
        };
        // A POST without a body counts as a call without arguments, so the command sees an empty
        // object rather than a JSON syntax error.
        std::string args = body.empty() ? "{}" : body;
        bool known;
        {
            // The desktop delivers synchronous commands on one thread; the
            // connection threads here take turns so that holds here too.
            std::lock_guard lock(sync_mutex_);
            known = tk::ipc_dispatch(st_, tk::IpcInvocation{command, args, respond});
        }
        if (!known) {
            // No handler took the command, so it is answered here. Going through respond also
            // lowers pending_; without that wait_idle() would never return.
            respond(tk::IpcAnswer{false, tk::ipc_not_found_text(command)});
            tk::IpcAnswer a = answer.get();
            return error_response(404, a.body);
        }
        // The wait happens after sync_mutex_ is released. Waiting under the lock would stop all
        // other commands until a long one finished, including one meant to cancel it.
        tk::IpcAnswer a = answer.get();
        if (a.ok) return json_response(200, a.body);
        return error_response(400, a.body);
    }

    // Stands in for the commands that need a desktop window. Only the two file dialogs can be
    // answered, and only while the variable is set; everything else gets a 400. A body that is not
    // a JSON object counts as a single choice.
    Response shell(const std::string& command, const std::string& body) {
        const char* dialog_path = std::getenv("TK_DEVSERVER_DIALOG_PATH");
        if (dialog_path && (command == "shell_dialog_open" || command == "shell_dialog_save")) {
            auto args = tk::json_parse(body.empty() ? "{}" : body);
            bool multiple = args && args->is_object() && args->value("multiple", false) == true;
            // Several chosen files are given one per line; a single choice takes the first.
            tk::Json paths = tk::Json::array();
            std::string_view rest = dialog_path;
            // For "a\nb" the first pass takes "a" and drops two characters; the second finds no
            // newline, takes "b" and stops. Blank lines are skipped.
            while (!rest.empty()) {
                size_t nl = rest.find('\n');
                std::string_view line = rest.substr(0, nl);
                if (!line.empty()) paths.push_back(std::string(line));
                if (nl == std::string_view::npos) break;
                rest.remove_prefix(nl + 1);
            }
            // A value made of newlines alone yields no path, and paths[0] below needs at least one
            // element.
            if (paths.empty()) paths.push_back(std::string(dialog_path));
            return json_response(200, tk::json_dump(multiple ? paths : paths[0]));
        }
        return error_response(400, "Tidak tersedia di peramban");
    }

    // Occupies its connection thread until a send fails. Since only sending reveals a closed peer,
    // an abandoned stream on a quiet server lingers until a later keep-alive is refused.
    void events(int fd) {
        // Subscribed before the head goes out, so a client that has seen the stream open misses
        // nothing published from then on.
        auto sub = hub_.subscribe();
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Connection: keep-alive\r\n\r\n: tersambung\n\n";
        bool alive = send_all(fd, head);
        while (alive) {
            std::string frame;
            {
                // The lock covers only the queue access and is released before send_all; a stalled
                // peer would otherwise block publish(), and with it whichever core thread emits.
                std::unique_lock lock(sub->mutex);
                if (!sub->ready.wait_for(lock, std::chrono::seconds(15), [&] { return !sub->queue.empty(); })) {
                    frame = ": -\n\n";  // keeps proxies from dropping a quiet stream; finds gone peers
                } else {
                    frame = std::move(sub->queue.front());
                    sub->queue.pop_front();
                }
            }
            alive = send_all(fd, frame);
        }
        hub_.unsubscribe(sub);
    }

    // The desktop resolves an interface path as the file itself, then with
    // ".html", then as a folder's index.html, and falls back to the root
    // index.html so that the interface's own routes load the application.
    Response static_file(const std::string& raw_path) {
        // Decoded before the checks below, so an encoded "%2e%2e" is recognised as ".." as well.
        const std::string path = tk::percent_decode(raw_path);
        if (path.find('\0') != std::string::npos)
            return error_response(400, "Alamat tidak valid");
        fs::path rel;
        // The path is rebuilt from its parts without the leading "/". Joining an absolute path to
        // ui_dir_ would replace ui_dir_ instead of extending it. The empty part left by a trailing
        // slash is dropped, so "/help/" behaves like "/help".
        for (auto part : fs::path(path)) {
            if (part == "/" || part.empty() || part == ".") continue;
            if (part == "..") return error_response(403, "Alamat tidak diizinkan");
            rel /= part;
        }
        std::error_code ec;
        std::vector<fs::path> candidates;
        // "/help" tries help, help.html, help/index.html and then the root index.html. For "/" the
        // list holds just the last one. Order decides, so an exact file wins over a page of the
        // same name.
        if (!rel.empty()) {
            candidates.push_back(ui_dir_ / rel);
            candidates.push_back(ui_dir_ / (rel.string() + ".html"));
            candidates.push_back(ui_dir_ / rel / "index.html");
        }
        candidates.push_back(ui_dir_ / "index.html");
        for (const auto& c : candidates) {
            // The error_code overload reports a missing or unreadable path as false instead of
            // throwing, and the loop moves on to the next candidate.
            if (!fs::is_regular_file(c, ec)) continue;
            auto data = read_whole(c);
            if (!data) continue;
            Response r;
            // The type follows the file that was found and not the requested path: "/help"
            // answered by help.html is sent as HTML.
            r.headers.emplace_back("Content-Type", mime_type(c));
            r.body = std::move(*data);
            return r;
        }
        Response r;
        r.status = 404;
        r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        r.body = fmt::format("Antarmuka belum dibangun: {} tidak ditemukan", (ui_dir_ / "index.html").string());
        return r;
    }

    fs::path ui_dir_;
    tk::AppState st_;
    EventHub hub_;
    // Serialises ipc_dispatch calls only. It is separate from pending_mutex_, which respond takes
    // while this one may be held by the same thread.
    std::mutex sync_mutex_;
    std::mutex pending_mutex_;
    std::condition_variable pending_done_;
    size_t pending_ = 0;
};

int usage() {
    std::fputs("pemakaian: tk-devserver --port N [--ui FOLDER]\n", stderr);
    return 2;
}

}  // namespace

// Parses the options, binds, prints the address and then accepts for ever, with one detached
// thread per connection. The exit status is 2 for wrong usage and 1 for a socket failure; there is
// no regular way out of the loop.
int main(int argc, char** argv) {
    std::optional<int> port;
    fs::path ui_dir = fs::path(TK_SOURCE_DIR) / "ui" / "dist";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            // Port 0 is allowed and lets the system pick a free one. Trailing characters as in
            // "80a" are refused, and so is an overflowing number, which strtol clamps far above
            // 65535.
            if (*end != '\0' || v < 0 || v > 65535) return usage();
            port = static_cast<int>(v);
        } else if (a == "--ui" && i + 1 < argc) {
            ui_dir = argv[++i];
        } else {
            return usage();
        }
    }
    if (!port) return usage();
    // send_all suppresses the signal for its own calls; this covers other writes, such as printing
    // to a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        std::perror("socket");
        return 1;
    }
    int one = 1;
    // Lets a restarted server bind the same port while old connections are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(*port));
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 64) != 0) {
        std::perror("tk-devserver");
        return 1;
    }
    socklen_t len = sizeof addr;
    // Reads back the port actually bound, which differs from the requested one when that was 0.
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("http://127.0.0.1:%d/\n", ntohs(addr.sin_port));
    // Standard output is fully buffered when it is a pipe, so a parent process waiting for the
    // address would hang without this. The socket is already listening, so the reader can connect
    // at once.
    std::fflush(stdout);

    // Never destroyed: connection threads are detached and may outlive main.
    auto* server = new Server(ui_dir);
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: the connection stays in the backlog. The short pause gives
            // running handlers time to close theirs and keeps the loop from spinning.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            std::perror("accept");
            break;
        }
        // Sends small writes at once instead of waiting to merge them, which matters for single
        // event frames.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // fd is captured by value and belongs to this thread from here on. Every path through
        // handle() returns here, so this is the one place that closes it.
        std::thread([server, fd] {
            server->handle(fd);
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }).detach();
    }
    // Reached only after accept failed for good. Commands still running get to finish before the
    // process ends.
    server->wait_idle();
    close(listener);
    return 1;
}
