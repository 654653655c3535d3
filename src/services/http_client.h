// The one HTTP client every outside web request of the process goes through,
// and the helpers that belong with it: query encoding, the user texts of
// transport failures and the test routing of every request to a local
// stand-in service.
//
// Routing: when the environment variable TK_SERVICES_BASE holds a loopback
// address (for example http://127.0.0.1:8123), a request for a host outside
// 127.0.0.0/8 is sent instead to "<base>/<host><path and query>" over plain
// HTTP, so https://api.gbif.org/v1/species/match?name=X reaches the stand-in
// as GET /api.gbif.org/v1/species/match?name=X. Loopback addresses are used
// as they are. Redirects are followed by the client itself, each hop routed
// again, so with the variable set nothing leaves the machine. Callers (the
// web-service cache included) keep working with the original address.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"
#include "lib/prefs.h"

namespace tk {

inline constexpr const char* kServicesBaseEnv = "TK_SERVICES_BASE";

// Why a request could not be completed.
struct TransportError {
    enum class Kind { timeout, connect, read, other };
    Kind kind = Kind::other;
    // The client's own description of the failure.
    std::string description;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Extra header lines, "Name: value".
    std::vector<std::string> headers;
    std::string body;
    // 0 keeps the client's own time-out; callers with slower services
    // (the AI providers) give theirs.
    int64_t timeout_ms = 0;
    // Above 0: a body growing past this many bytes ends the transfer with a
    // read failure, so a wrong or hostile address cannot fill the memory.
    int64_t max_body_bytes = 0;
    // Every hop, the first and each redirect, must be an https address
    // (before the test routing, which sends https on to a loopback stand-in).
    bool https_only = false;
    // For a download shown as it comes: called once when the final answer's
    // body starts, with the length the server announced (none when it does
    // not say), then once per received chunk with its size. Answers that
    // only redirect call neither.
    std::function<void(std::optional<uint64_t> content_length)> on_body_start;
    std::function<void(uint64_t chunk_length)> on_body_chunk;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    // Header names lower-cased, in the order received (of the last hop).
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name, or none.
    std::optional<std::string> header(std::string_view lower_name) const;
};

struct HttpClientOptions {
    std::string user_agent;
    int64_t timeout_ms = 20000;
    // Empty: requests go to the address they name.
    std::string services_base;
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options);
    const HttpClientOptions& options() const { return options_; }

    // One blocking request; any status is a response. Safe to call from any
    // number of threads at once.
    std::expected<HttpResponse, TransportError> send(const HttpRequest& request) const;
    std::expected<HttpResponse, TransportError> get(const std::string& url,
                                                    std::vector<std::string> headers = {}) const;

private:
    HttpClientOptions options_;
};

// "Tanakora/0.2.0 (basis data biodiversitas)".
std::string http_user_agent();
// max(wsTimeoutSec, 5) whole seconds.
uint64_t http_timeout_seconds(const Prefs& prefs);

// The process's client: built on the first call from the preferences and the
// environment, then kept unchanged until the process ends.
const HttpClient& shared_http_client();

// Puts another client in place of the process's one for the life of the
// object, so tests can run time-outs in milliseconds against a stand-in
// service. Not for use while other threads send requests.
class ScopedHttpClient {
public:
    explicit ScopedHttpClient(HttpClientOptions options);
    ~ScopedHttpClient();
    ScopedHttpClient(const ScopedHttpClient&) = delete;
    ScopedHttpClient& operator=(const ScopedHttpClient&) = delete;

private:
    HttpClient client_;
    const HttpClient* previous_;
};

// True for 127.0.0.0/8, "localhost" and [::1].
bool http_host_is_loopback(std::string_view host);
// Where a request for `url` is sent under `services_base` (see above). A base
// that is not itself a loopback http address fails, so a mistyped variable
// cannot send test traffic elsewhere.
Result<std::string> http_route_url(std::string_view url, std::string_view services_base);
// The origin ("http://127.0.0.1:8123") routed requests go to under
// `services_base`, or nothing when the base would not be used for routing or
// its port is not a plain number: callers put it into policies and headers.
std::optional<std::string> http_services_origin(std::string_view services_base);

// Trims white space at both ends, then percent-encodes every byte but the
// unreserved ones (a space becomes %20).
std::string query_param_encode(std::string_view text);
// The same encoding without trimming.
std::string percent_encode(std::string_view text);
// One path segment of an address: the same encoding, keeping ':' and '@',
// so a value taken from an answer can never add a segment or a query.
std::string url_path_segment(std::string_view text);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string http_status_reason(long status);

// The failure as a user message.
Error ws_error_message(const TransportError& failure);

// The most a single file download may bring in: 50 MiB.
inline constexpr int64_t kDownloadMaxBytes = int64_t{50} * 1024 * 1024;
// The failure text of a body past `max_body_bytes`.
std::string http_too_large_text(int64_t max_bytes);

// One plain GET on the shared client, the whole body as bytes (no cache, no
// retry, capped at kDownloadMaxBytes). A status outside 200 to 299 fails with
// "Gagal mengunduh (404 Not Found): <url>"; a transport failure with the
// client's own text.
Result<std::string> http_get_bytes(const std::string& url);

}  // namespace tk
