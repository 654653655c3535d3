/*
 * Sends blocking web requests over one curl handle per thread and turns curl's results into
 * responses or user-readable errors. For each hop, send checks the cancel flag and the https rule,
 * routes the address and runs the transfer, while callbacks fill an Exchange on its stack; it then
 * returns the answer or loops with the redirect target. The shared client is built once, and an
 * atomic override pointer can put another in its place. The remaining functions split and route
 * addresses, encode their parts, and word statuses and failures.
 */
#include "services/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "lib/unicode.h"
#include "services/http_cancel.h"
#include "services/transport_text.h"

namespace tk {

namespace {

// A call sends at most eleven requests, hops 0 to 10; a redirect answered at hop 10 is a failure.
constexpr int kMaxRedirects = 10;

// Reached both from the shared client's set-up and from every new thread handle. A thread that
// arrives while the set-up is running waits for it, so no handle is created before curl is ready.
void curl_init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != 0) {
            // Without TLS and socket set-up nothing online can work; a
            // half-working process would only hide that.
            std::fprintf(stderr, "Galat: klien HTTP tidak dapat dibuat: curl_global_init\n");
            std::abort();
        }
    });
}

// One easy handle per thread: reset before each request, it keeps its
// connection, DNS and TLS session caches between the requests of a thread.
struct ThreadHandle {
    CURL* curl = nullptr;
    ThreadHandle() {
        curl_init_once();
        curl = curl_easy_init();
        if (!curl) {
            std::fprintf(stderr, "Galat: klien HTTP tidak dapat dibuat: curl_easy_init\n");
            std::abort();
        }
    }
    ~ThreadHandle() { curl_easy_cleanup(curl); }
};

// The handle belongs to the calling thread and is freed when that thread ends, so the pointer must
// not be kept or passed to another thread.
CURL* thread_curl() {
    thread_local ThreadHandle handle;
    return handle.curl;
}

// State of a single hop, given to the curl callbacks as their user pointer. It borrows the request
// and the cancel flag, which both outlast the blocking transfer.
struct Exchange {
    HttpResponse response;
    // Null when the thread has no cancel scope; send then leaves the progress callback out.
    const std::atomic<bool>* cancel = nullptr;
    int64_t max_body = 0;
    // Set when on_body refuses a chunk. curl reports only a general write error for that, so send
    // needs this to give the size message.
    bool too_large = false;
    const HttpRequest* request = nullptr;
    CURL* curl = nullptr;
    bool body_started = false;
};

// Called by the client through the whole exchange, about once a second
// while nothing moves: a raised flag ends the transfer here.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* x = static_cast<const Exchange*>(user);
    // A nonzero result makes curl end with CURLE_ABORTED_BY_CALLBACK. Relaxed order is enough
    // because the flag guards no other data.
    return x->cancel && x->cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

// Told apart from other failures by http_cancel_requested(), not by kind:
// what the job does next is to stop.
TransportError cancelled_error() { return TransportError{TransportError::Kind::other, kHttpCancelledText}; }

// Statuses whose target send follows. Others in the 300 range, such as 304, are final answers.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Tells a caller that follows a download which body is coming, once.
void body_start_tell(Exchange& x) {
    // Set before the early returns, so a hop that has nobody to tell, or that only redirects, is
    // not examined again at every chunk.
    x.body_started = true;
    if (!x.request->on_body_start && !x.request->on_body_chunk) return;
    long status = 0;
    curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
    if (is_redirect(status)) return;
    if (x.request->on_body_start) {
        // curl reports -1 when no length was announced; the caller then gets no value, which
        // differs from an announced length of 0.
        curl_off_t length = -1;
        curl_easy_getinfo(x.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        x.request->on_body_start(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length))
                                             : std::nullopt);
    }
}

// curl calls this once per received piece, so a body usually arrives over several calls. Returning
// fewer bytes than were handed over makes curl fail the transfer.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    // Tested before the append, so the stored body never passes the cap: with a cap of 100 and 90
    // bytes held, a piece of 10 is kept and one of 11 is refused.
    if (x->max_body > 0 && static_cast<int64_t>(x->response.body.size() + size * n) > x->max_body) {
        x->too_large = true;
        return 0;  // curl ends the transfer with a write error
    }
    if (!x->body_started) body_start_tell(*x);
    x->response.body.append(data, size * n);
    // By now the piece is stored and the start notice has gone out, so a caller hears the start
    // before the first chunk. Redirect bodies are stored but not reported.
    if (x->request->on_body_chunk) {
        long status = 0;
        curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
        if (!is_redirect(status)) x->request->on_body_chunk(size * n);
    }
    return size * n;
}

// curl hands over one header line per call, with its line ending. Each path returns the full
// length, since a smaller number would end the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A new status line starts a new set (interim answers, proxies).
    if (line.starts_with("HTTP/")) {
        x->response.headers.clear();
        return size * n;
    }
    auto colon = line.find(':');
    // The blank line that closes a header set has no colon and is skipped here.
    if (colon == std::string_view::npos) return size * n;
    // Lower case, because HttpResponse::header compares exactly. Only the first colon splits, so a
    // value such as "a.test:8443" stays whole, and repeated headers are kept as separate entries.
    std::string name = ascii_lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    x->response.headers.emplace_back(std::move(name), std::string(value));
    return size * n;
}

struct UrlParts {
    std::string scheme;     // lower case
    std::string authority;  // host and port as written, without user info
    std::string host;       // without brackets or port
    std::string rest;       // path and query, without the fragment
};

std::optional<UrlParts> url_split(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    UrlParts p;
    p.scheme = ascii_lower(url.substr(0, sep));
    std::string_view tail = url.substr(sep + 3);
    // The authority may end at a query or fragment with no path between, so the rest can be empty
    // or begin with a question mark; http_route_url adds the slash then.
    auto end = tail.find_first_of("/?#");
    std::string_view authority = tail.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view() : tail.substr(end);
    // The last @ is the one that counts, so user info that itself contains an @ is removed whole.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
    p.authority = std::string(authority);
    // An IPv6 address has colons of its own, so its end is the closing bracket and not the first
    // colon: "[::1]:8123" gives the host "::1".
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        p.host = std::string(authority.substr(1, close - 1));
    } else {
        p.host = std::string(authority.substr(0, authority.find(':')));
    }
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    p.rest = std::string(rest);
    return p;
}

// Set by ScopedHttpClient and read by shared_http_client; null selects the process's own client.
// It does not own its target.
std::atomic<const HttpClient*> g_override{nullptr};

// Compared with the address after routing. 32768 bytes still pass; 32769 are refused and shown as
// 33 KB, because the message rounds up and so never names a size equal to the limit.
constexpr size_t kMaxUrlBytes = 32 * 1024;

// `status` is 0 when the transfer broke before any status line came. It matters only for codes
// without a case of their own: a connection lost after a 200 is a read failure, the same loss
// before any answer is `other`.
TransportError transport_error(CURLcode rc, long status) {
    TransportError e;
    e.description = transport_failure_text(rc);
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            e.kind = TransportError::Kind::timeout;
            break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            e.kind = TransportError::Kind::connect;
            break;
        // Replaces the whole error, so the description becomes the exact text that
        // ws_error_message looks for.
        case CURLE_ABORTED_BY_CALLBACK: return cancelled_error();
        default:
            // Once a status line came in, the failure happened while the
            // answer was being read.
            e.kind = status != 0 ? TransportError::Kind::read : TransportError::Kind::other;
            break;
    }
    return e;
}

}  // namespace

// Codes not listed keep their number in the text, so an unusual failure can still be looked up. An
// abort has a neutral text here; send reports it with kHttpCancelledText instead.
std::string transport_failure_text(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_OPERATION_TIMEDOUT: return "Waktu koneksi habis";
        case CURLE_COULDNT_CONNECT: return "Tidak dapat terhubung ke server";
        case CURLE_COULDNT_RESOLVE_HOST: return "Nama server tidak ditemukan (periksa internet Anda)";
        case CURLE_COULDNT_RESOLVE_PROXY: return "Nama server proxy tidak ditemukan";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE: return "Koneksi aman (TLS) ke server gagal";
        case CURLE_PARTIAL_FILE: return "Koneksi ke server terputus sebelum jawabannya lengkap diterima";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return "Koneksi ke server terputus";
        case CURLE_TOO_MANY_REDIRECTS: return "Server mengalihkan permintaan terlalu banyak kali";
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return "Alamat server tidak valid";
        case CURLE_FILESIZE_EXCEEDED: return "Jawaban server terlalu besar";
        case CURLE_WRITE_ERROR: return "Jawaban server tidak dapat disimpan";
        case CURLE_OUT_OF_MEMORY: return "Memori tidak cukup untuk menerima jawaban server";
        case CURLE_ABORTED_BY_CALLBACK: return "Permintaan ke server dihentikan";
        default: return fmt::format("Permintaan ke server gagal (kode {})", curl_code);
    }
}

// The name must be given in lower case. A repeated header yields the one received first, as a
// copy.
std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers)
        if (name == lower_name) return value;
    return std::nullopt;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

std::expected<HttpResponse, TransportError> HttpClient::get(const std::string& url,
                                                            std::vector<std::string> headers) const {
    HttpRequest r;
    r.url = url;
    r.headers = std::move(headers);
    return send(r);
}

// Each turn of the loop is a complete exchange with its own routing, body cap and time-out, so a
// chain of redirects may take several times the time-out. The client itself is only read; the
// changing state lives on the stack and in the thread's handle.
std::expected<HttpResponse, TransportError> HttpClient::send(const HttpRequest& request) const {
    // A copy, because a redirect may turn it into GET while the caller's request stays as it was.
    std::string method = request.method.empty() ? "GET" : request.method;
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        // Nothing new is opened once the caller's work was cancelled.
        if (http_cancel_requested()) return std::unexpected(cancelled_error());
        if (request.https_only) {
            auto asked = url_split(url);
            if (!asked || asked->scheme != "https")
                return std::unexpected(TransportError{TransportError::Kind::other,
                                                      fmt::format("alamat bukan HTTPS: {}", url)});
        }
        auto routed = http_route_url(url, options_.services_base);
        if (!routed) return std::unexpected(TransportError{TransportError::Kind::other, routed.error().text()});
        // Services refuse addresses past a few kilobytes, and the client
        // itself fails on very long ones with a message about memory; a
        // long name or text is the one cause, so it is named as such.
        if (routed->size() > kMaxUrlBytes)
            return std::unexpected(TransportError{
                TransportError::Kind::other,
                fmt::format("permintaan tidak dikirim karena alamatnya {} KB, lebih panjang dari batas {} KB; "
                            "persingkat nama atau teks yang dicari",
                            (routed->size() + 1023) / 1024, kMaxUrlBytes / 1024)});
        // The routed address is split anew because its host decides about the proxy below. Without
        // a base, http_route_url returns the address unchecked, so a file address or a text with
        // no scheme is refused here.
        auto parts = url_split(*routed);
        if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
            return std::unexpected(TransportError{TransportError::Kind::other,
                                                  fmt::format("alamat tidak didukung: {}", url)});

        CURL* curl = thread_curl();
        // Options outlast a transfer in curl. Without the reset, the handle would keep the
        // previous hop's method, headers and cap, and pointers to an Exchange that is gone.
        curl_easy_reset(curl);
        // New for each hop, so nothing of a redirect's body or headers ends up in the final
        // response.
        Exchange x;
        x.max_body = request.max_body_bytes;
        x.request = &request;
        x.curl = curl;
        x.cancel = http_cancel_flag();
        curl_easy_setopt(curl, CURLOPT_URL, routed->c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // curl must not follow redirects itself: the loop has to route each hop and repeat the
        // cancel, https and length checks on it.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
        // Keeps curl from using signals for its time-outs, which can crash a process with several
        // threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // curl calls the progress function only while CURLOPT_NOPROGRESS is off, so both settings
        // are needed.
        if (x.cancel) {
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        }
        // Zero or a negative value falls back to the client's time-out. The limit covers the whole
        // hop, from connecting to the last body byte.
        const int64_t timeout = request.timeout_ms > 0 ? request.timeout_ms : options_.timeout_ms;
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
        // An announced length past the cap is refused before any byte.
        if (request.max_body_bytes > 0)
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
        // A proxy from the environment has no business with this machine's
        // own services.
        if (http_host_is_loopback(parts->host)) curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // Methods are compared as written, so they must be in upper case. A GET ignores
        // request.body.
        if (method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else {
            // CURLOPT_CUSTOMREQUEST changes only the method word; the body options below are what
            // make curl send a body.
            if (method == "POST") curl_easy_setopt(curl, CURLOPT_POST, 1L);
            else curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
            // With an explicit size the body may contain zero bytes; otherwise curl would measure
            // it as a C string.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            // curl keeps this pointer without copying, which works because the request outlives
            // the blocking transfer.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        }
        // A line with nothing after the colon, like the "Expect:" added below, tells curl to leave
        // that header out.
        curl_slist* list = nullptr;
        for (const auto& h : request.headers) list = curl_slist_append(list, h.c_str());
        // Bodies go at once; waiting for "100 Continue" only costs a second
        // with servers that never send it.
        if (method != "GET") list = curl_slist_append(list, "Expect:");
        if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

        // The callbacks run inside this call, on this thread. A caller's on_body_start or
        // on_body_chunk must therefore not send a request itself: that would reset the handle in
        // use.
        CURLcode rc = curl_easy_perform(curl);
        // Read after a failure too, since transport_error needs to know whether an answer had
        // begun.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &x.response.status);
        // Will point into memory owned by the handle, so the address is copied before the next hop
        // reuses it. curl has already made a relative target absolute.
        char* next = nullptr;
        std::string redirect;
        if (rc == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next)
            redirect = next;
        // Not earlier: curl reads the list during the transfer and makes no copy.
        curl_slist_free_all(list);
        if (rc == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(cancelled_error());
        // Has to come before the general failure check. A chunk refused by on_body ends as
        // CURLE_WRITE_ERROR, which would otherwise be worded as an answer that could not be saved.
        if (x.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            return std::unexpected(
                TransportError{TransportError::Kind::read, http_too_large_text(request.max_body_bytes)});
        if (rc != CURLE_OK) return std::unexpected(transport_error(rc, x.response.status));

        const long s = x.response.status;
        const bool redirected = is_redirect(s);
        // A redirect status that names no target is handed back as an ordinary response.
        if (!redirected || redirect.empty()) return std::move(x.response);
        if (hop >= kMaxRedirects)
            return std::unexpected(TransportError{TransportError::Kind::other, "terlalu banyak pengalihan"});
        // After a 303, or a 301 or 302 to a POST, the next hop is a GET and carries no body. A 307
        // or 308 repeats the method and body, and a PUT stays a PUT after a 301.
        if (s == 303 || ((s == 301 || s == 302) && method == "POST")) method = "GET";
        url = redirect;
    }
}

std::string http_user_agent() { return fmt::format("Tanakora/{} (basis data biodiversitas)", TK_VERSION); }

uint64_t http_timeout_seconds(const Prefs& prefs) { return prefs.wsTimeoutSec < 5 ? 5 : prefs.wsTimeoutSec; }

// The override is looked at on every call, before the static client, so under a ScopedHttpClient
// the preferences need not be read at all. A reference obtained then must not be kept past the
// life of that object.
const HttpClient& shared_http_client() {
    if (const HttpClient* o = g_override.load()) return *o;
    static const HttpClient client = [] {
        curl_init_once();
        HttpClientOptions o;
        o.user_agent = http_user_agent();
        // A setting of 2 becomes 5 seconds and then 5000 ms; one of 100000 is cut to 86400
        // seconds.
        const uint64_t seconds = http_timeout_seconds(prefs_load());
        // Far beyond any sensible setting; keeps the milliseconds in range.
        o.timeout_ms = static_cast<int64_t>(seconds > 86400 ? 86400 : seconds) * 1000;
        // A variable that is set but empty counts as unset. The base is not checked here; a bad
        // one makes every send fail in http_route_url.
        if (const char* base = std::getenv(kServicesBaseEnv); base && *base) o.services_base = base;
        return HttpClient(std::move(o));
    }();
    return client;
}

// The members are initialised in the order declared, so client_ is complete before its address is
// published. Nested objects must end in reverse order, because each restores what it found.
ScopedHttpClient::ScopedHttpClient(HttpClientOptions options)
    : client_(std::move(options)), previous_(g_override.exchange(&client_)) {}

ScopedHttpClient::~ScopedHttpClient() { g_override.store(previous_); }

// Judges the text alone, without a name look-up. The whole text must be an address, so
// "127.0.0.1.a.test" does not count.
bool http_host_is_loopback(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string h = ascii_lower(host);
    if (h == "localhost" || h == "localhost.") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// With the base path "/mock/?x=1", a request for "a.test?name=X" gets the path
// "/mock/a.test/?name=X": the base's query and final slash are dropped, and a missing slash after
// the host is added.
Result<std::string> http_route_url(std::string_view url, std::string_view services_base) {
    if (services_base.empty()) return std::string(url);
    auto base = url_split(services_base);
    // Comes before the look at `url`, so a wrong base fails even a request that is already
    // loopback.
    if (!base || base->scheme != "http" || !http_host_is_loopback(base->host))
        return fail(fmt::format("{} harus berupa alamat http pada 127.0.0.0/8, bukan \"{}\"", kServicesBaseEnv,
                                services_base));
    auto parts = url_split(url);
    if (!parts) return fail(fmt::format("alamat tidak didukung: {}", url));
    if (http_host_is_loopback(parts->host)) return std::string(url);
    std::string out = fmt::format("http://{}", base->authority);
    std::string_view base_path = base->rest;
    if (auto q = base_path.find('?'); q != std::string_view::npos) base_path = base_path.substr(0, q);
    while (!base_path.empty() && base_path.back() == '/') base_path.remove_suffix(1);
    out += base_path;
    out += '/';
    // The port stays in the segment, so two services on one host remain distinct.
    out += parts->authority;
    if (parts->rest.empty() || parts->rest.front() != '/') out += '/';
    out += parts->rest;
    return out;
}

// Accepts the bases http_route_url would use and rebuilds the origin from checked parts, without
// path, query or user info: "LOCALHOST:8123/mock" leaves "localhost:8123" after the scheme. An
// empty base gives nothing.
std::optional<std::string> http_services_origin(std::string_view services_base) {
    auto base = url_split(services_base);
    if (!base || base->scheme != "http" || !http_host_is_loopback(base->host)) return std::nullopt;
    std::string_view authority = base->authority;
    std::string_view port;
    if (authority.front() == '[') {
        // The bracket is certain to be found, as url_split refuses a base without it. The brackets
        // stay in the origin, and "[::1]:8123" leaves ":8123" as the port.
        auto close = authority.find(']');
        port = authority.substr(close + 1);
        authority = authority.substr(0, close + 1);
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        port = authority.substr(colon);
        authority = authority.substr(0, colon);
    }
    // `port` still has its colon here, so stray text as in "[::1]x" is noticed. A colon with no
    // digits after it is refused as well.
    if (!port.empty()) {
        // Anything after the host but a port number would be read as more
        // of the policy it is put into.
        if (port.front() != ':') return std::nullopt;
        port.remove_prefix(1);
        if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    }
    std::string origin = "http://";
    origin += ascii_lower(authority);
    if (!port.empty()) {
        origin += ':';
        origin += port;
    }
    return origin;
}

namespace {

// Works on bytes, so a character outside ASCII becomes several escapes: "é" in UTF-8 gives
// "%C3%A9". The percent sign is encoded too, so text must not be encoded already: "%20" would
// become "%2520".
std::string encode_except(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, because a negative char shifted right would index before the start of kHex.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || keep.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: a space, 0x20, gives '2' and then '0'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text) { return encode_except(text, {}); }

// Slash, question mark and hash are all encoded, so "a/b?c" becomes "a%2Fb%3Fc" and stays one
// segment.
std::string url_path_segment(std::string_view text) {
    // "." and ".." would be folded away with the segment before them.
    if (text == "." || text == "..") return text.size() == 1 ? "%2E" : "%2E%2E";
    return encode_except(text, ":@");
}

std::string query_param_encode(std::string_view text) { return percent_encode(utf8_trim(text)); }

// Depends on the number alone; a phrase sent by the server plays no part.
std::string http_status_reason(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

// Time-out and connection failures get fixed texts and lose their description; the others carry it
// along.
Error ws_error_message(const TransportError& failure) {
    switch (failure.kind) {
        case TransportError::Kind::timeout:
            return Error("Waktu koneksi habis — periksa internet Anda");
        case TransportError::Kind::connect:
            return Error("Tidak dapat terhubung ke server (offline?)");
        default:
            // A cancellation has no kind of its own and is recognised by its text, which is passed
            // on without the prefix so that it does not read as a service failure.
            if (failure.description == kHttpCancelledText) return Error(kHttpCancelledText);
            return Error(fmt::format("Gagal menghubungi layanan: {}", failure.description));
    }
}

// Whole MiB, rounded down: 52428800 bytes give 50.
std::string http_too_large_text(int64_t max_bytes) {
    return fmt::format("berkas melebihi batas {} MiB", max_bytes / (1024 * 1024));
}

Result<std::string> http_get_bytes(const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.max_body_bytes = kDownloadMaxBytes;
    auto response = shared_http_client().send(r);
    // The description passes through unchanged, so a cancelled download fails with
    // kHttpCancelledText.
    if (!response) return fail(response.error().description);
    // send has already followed redirects, so a 3xx seen here is a final answer and fails like a
    // 404.
    if (response->status < 200 || response->status > 299)
        return fail(fmt::format("Gagal mengunduh ({} {}): {}", response->status, http_status_reason(response->status),
                                url));
    return std::move(response->body);
}

}  // namespace tk
