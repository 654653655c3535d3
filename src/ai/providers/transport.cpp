/*
 * Carries one JSON request to an AI provider over libcurl and turns the outcome into parsed JSON
 * or an Indonesian message for the user. A request is put together by the ai_* builders, which
 * record flags on it as headers are added; ai_http_send refuses a request flagged invalid, sends
 * the others through the current client, and words failures by kind and by HTTP status. The client
 * runs the transfer on a curl handle owned by the calling thread, while callbacks enforce the size
 * limit and the stop flag. The current client is the lazily built default unless a
 * ScopedAiHttpClient has put its own in the process-wide override.
 */
#include "ai/providers/transport.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "jobs/job.h"
#include "lib/prefs.h"
#include "services/transport_text.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// Null means the default client. The pointer owns nothing: it refers to the client_ member of a
// living ScopedAiHttpClient and is seen by all threads.
std::atomic<const AiHttpClient*> g_ai_override{nullptr};

// What one transfer gathers, and what may end it early.
struct Exchange {
    // Points at the body of the response being filled in send, so that response must outlive the
    // transfer.
    std::string* body = nullptr;
    // curl reports a refused chunk only as a general write error; this flag lets send tell the
    // size limit from other write failures.
    bool too_large = false;
    const std::atomic<bool>* stop = nullptr;
    bool stopped() const { return stop && stop->load(std::memory_order_acquire); }
};

// curl's write callback, called once for each piece of the body. Returning fewer bytes than were
// offered makes curl abort.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    // Tested before appending, so the buffer never passes the limit, and a body of exactly
    // 33,554,432 bytes is still accepted. With 33,554,000 bytes held, a chunk of 1,000 would make
    // 33,555,000 and is refused whole. This also covers answers whose length was not announced.
    if (static_cast<int64_t>(x->body->size() + size * n) > kAiMaxAnswerBytes) {
        x->too_large = true;
        return 0;  // curl ends the transfer with a write error
    }
    x->body->append(data, size * n);
    return size * n;
}

// Ends a transfer that is moving data as soon as the stop flag is seen.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // perform_stoppable turns back into a stop.
    return static_cast<Exchange*>(user)->stopped() ? 1 : 0;
}

// How often a quiet transfer looks at its stop flag: a cancel is felt at
// once, and an idle wait costs nothing worth counting.
constexpr int kStopPollMs = 50;

// Owns an easy handle for the options of a request and a multi handle that drives it. Either may
// be null after a failed allocation, so send checks both before use.
struct CurlHandle {
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    CurlHandle() {
        static std::once_flag once;
        // Global setup has to come before the first easy handle, and several threads may build
        // their handle at once; call_once makes one do it while the others wait.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl = curl_easy_init();
        multi = curl_multi_init();
    }
    ~CurlHandle() {
        // By this time the easy handle is attached to no multi handle, because perform_stoppable
        // detaches it before returning.
        if (curl) curl_easy_cleanup(curl);
        if (multi) curl_multi_cleanup(multi);
    }
};

// Runs the transfer on the multi interface, so that a stop flag raised
// while nothing arrives (a server sending one byte now and then, or none)
// ends it within kStopPollMs instead of at the next progress call.
CURLcode perform_stoppable(CURLM* multi, CURL* curl, const Exchange& x, bool& stopped) {
    // A failed add leaves nothing attached, so this is the one exit that skips the removal below.
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode rc = CURLE_OK;
    int running = 1;
    while (running) {
        // Looked at before the first perform too, so a flag raised beforehand ends the request
        // without any network traffic.
        if (x.stopped()) {
            // rc is still CURLE_OK on this path, so the caller must test stopped before it trusts
            // rc.
            stopped = true;
            break;
        }
        // A failure of the multi handle itself has no CURLcode of its own; CURLE_FAILED_INIT
        // stands for it and ends up as a connect failure.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        // Sleeps until a socket is ready or 50 ms have passed, so arriving data is handled without
        // delay and the stop flag is still seen on a silent connection. Once nothing is running
        // there is nothing to wait for.
        if (running && curl_multi_poll(multi, nullptr, 0, kStopPollMs, nullptr) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
    }
    int left = 0;
    // The multi interface gives a transfer's own result only through this queue. It must be read
    // before the handle is removed, since removal discards its pending message; without it, a
    // failed connection would look like CURLE_OK.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) rc = msg->data.result;
    // Must run on every path after a successful add: the thread's next request adds the same easy
    // handle again, and an attached handle cannot be added twice.
    curl_multi_remove_handle(multi, curl);
    // The progress callback may notice the flag before the loop does; both ways must reach the
    // caller as the same stop.
    if (rc == CURLE_ABORTED_BY_CALLBACK) stopped = true;
    return rc;
}

// Guards header text: a carriage return or line feed would end the header line and let the rest
// pass as another header. Tab is allowed. The loop variable is unsigned so that UTF-8 bytes from
// 0x80 up do not turn negative and count as control characters.
bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
    return false;
}

std::string trim_ws(std::string_view s) {
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::string provider_display_name(std::string_view provider) {
    if (provider == "anthropic") return "Anthropic (Claude)";
    if (provider == "openai") return "OpenAI";
    if (provider == "gemini") return "Google Gemini";
    if (provider == "local") return "Model lokal";
    return "AI";
}

AiHttpClient::AiHttpClient(HttpClientOptions options) : options_(std::move(options)) {}

// Sets up the thread's handle, runs the transfer, collects the status, clears the handle and only
// then classifies the outcome. The early returns come before any option is set, so they leave
// nothing to clean up.
std::expected<HttpResponse, AiSendFailure> AiHttpClient::send(const AiRequest& request,
                                                              const std::atomic<bool>* stop) const {
    using Kind = AiSendFailure::Kind;
    auto routed = http_route_url(request.http.url, options_.services_base);
    if (!routed) return std::unexpected(AiSendFailure{Kind::connect, routed.error().text()});
    // One handle per thread keeps its connections between requests.
    thread_local CurlHandle handle;
    CURL* curl = handle.curl;
    if (!curl || !handle.multi) return std::unexpected(AiSendFailure{Kind::connect, "klien HTTP AI"});
    // Clears options left on the handle but keeps its open connections, which is what makes
    // reusing it worthwhile.
    curl_easy_reset(curl);
    HttpResponse response;
    // curl receives the address of x, and x that of response.body; both are locals that live past
    // the end of the transfer.
    Exchange x{&response.body, false, stop};
    curl_easy_setopt(curl, CURLOPT_URL, routed->c_str());
    // Limits both the first address and any redirect target to HTTP and HTTPS, so other schemes
    // curl knows, such as file, are refused.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A key stays with the host it was written for; under test routing a
    // redirect could leave the stand-in, so none is followed there either.
    const bool follow = !request.carries_key && options_.services_base.empty();
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    // curl calls the progress callback only when progress reporting is switched on, so leaving
    // this line out would disable on_progress.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // An announced length past the bound is refused before any byte.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kAiMaxAnswerBytes));
    // Keeps curl from using signals for its time-outs, which are not usable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Bounds the whole transfer, including the time spent receiving, not just the connecting
    // phase.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout_ms));
    if (routed->starts_with("http://127.") || routed->starts_with("http://localhost"))
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    const std::string& method = request.http.method;
    if (method == "GET" || method.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (method == "POST") curl_easy_setopt(curl, CURLOPT_POST, 1L);
        else curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        // The explicit size lets a body containing zero bytes go out whole; otherwise curl would
        // measure it as a C string.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.http.body.size()));
        // curl keeps this pointer without copying the data, so request must stay unchanged until
        // the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.http.body.c_str());
    }
    curl_slist* list = nullptr;
    for (const auto& h : request.http.headers) list = curl_slist_append(list, h.c_str());
    // A header name with nothing after the colon removes the header curl would add by itself.
    // Without this, curl may send Expect: 100-continue with a larger body and wait for the
    // server's go-ahead first.
    if (method != "GET") list = curl_slist_append(list, "Expect:");
    if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    bool stopped = false;
    CURLcode rc = perform_stoppable(handle.multi, curl, x, stopped);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // curl only borrows the list, so it is freed after the transfer and not before.
    curl_slist_free_all(list);
    // Nothing of the request (its key headers) stays set on the handle.
    curl_easy_reset(curl);
    // Comes first because a stop seen by the loop leaves rc at CURLE_OK; tested later, a
    // half-received body would be returned as a complete response.
    if (stopped) return std::unexpected(AiSendFailure{Kind::stopped, "dihentikan"});
    // Two routes lead here: on_body refused a chunk, or the announced length was already over the
    // limit.
    if (x.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(AiSendFailure{Kind::too_large, http_too_large_text(kAiMaxAnswerBytes)});
    if (rc != CURLE_OK) {
        AiSendFailure e;
        e.description = transport_failure_text(rc);
        // A partial file means the connection closed before the announced length had arrived. Any
        // curl error other than these two, a failed name lookup or TLS handshake for instance,
        // counts as a connect failure.
        e.kind = rc == CURLE_OPERATION_TIMEDOUT ? Kind::timeout : rc == CURLE_PARTIAL_FILE ? Kind::cut : Kind::connect;
        return std::unexpected(std::move(e));
    }
    return response;
}

const AiHttpClient& ai_http_client() {
    // The override is looked up on each call, so it takes effect at once even when the default
    // client already exists.
    if (const AiHttpClient* o = g_ai_override.load()) return *o;
    static const AiHttpClient client = [] {
        HttpClientOptions o;
        o.user_agent = http_user_agent();
        o.timeout_ms = kAiTimeoutMs;
        // Read once, when the default client is built; later changes to the environment have no
        // effect on it. A variable that is set but empty counts as unset.
        if (const char* base = std::getenv(kServicesBaseEnv); base && *base) o.services_base = base;
        return AiHttpClient(std::move(o));
    }();
    return client;
}

// client_ is declared before previous_, so it is fully built before the exchange publishes its
// address. Keeping the former pointer lets these objects nest, provided they are destroyed in
// reverse order.
ScopedAiHttpClient::ScopedAiHttpClient(HttpClientOptions options)
    : client_(std::move(options)), previous_(g_ai_override.exchange(&client_)) {}

// The old pointer is restored before client_ is destroyed. A request still running on this client
// in another thread must have ended by then.
ScopedAiHttpClient::~ScopedAiHttpClient() { g_ai_override.store(previous_); }

AiRequest ai_request(std::string method, std::string url) {
    AiRequest r;
    r.http.method = std::move(method);
    r.http.url = std::move(url);
    return r;
}

// Appends and never replaces, so setting the same name twice sends both lines. The name is
// lower-cased only for the comparisons and goes out as given.
AiRequest& ai_header(AiRequest& r, std::string_view name, std::string_view value) {
    // A colon is refused in the name alone, where it would shift the border between name and
    // value. The flag is never cleared, and it is ai_http_send that acts on it.
    if (has_control(name) || has_control(value) || name.find(':') != std::string_view::npos) r.invalid = true;
    const std::string n = ascii_lower(name);
    // Decides whether send may follow redirects. A provider that expects its key under another
    // header name needs that name added here, or its key could travel to a redirect target.
    if (n == "x-api-key" || n == "x-goog-api-key" || n == "authorization") r.carries_key = true;
    if (n == "content-type") r.has_content_type = true;
    r.http.headers.push_back(fmt::format("{}: {}", name, value));
    return r;
}

AiRequest& ai_auth_header(AiRequest& r, std::string_view value) { return ai_header(r, "Authorization", value); }

AiRequest& ai_json_body(AiRequest& r, const Json& body) {
    r.http.body = json_dump(body);
    // A different content type has to be set before this call; set afterwards, it would be sent in
    // addition to the JSON one.
    if (!r.has_content_type) ai_header(r, "Content-Type", "application/json");
    return r;
}

AiRequest bearer_header(std::string url, std::string_view key, const Json& body) {
    AiRequest r = ai_request("POST", std::move(url));
    // With an empty key no Authorization header is added, so carries_key stays false and redirects
    // remain allowed.
    if (!key.empty()) ai_auth_header(r, fmt::format("Bearer {}", key));
    ai_json_body(r, body);
    return r;
}

Error ai_answer_broken(std::string_view provider, std::string cause) {
    return Error(fmt::format("Jawaban {} tidak utuh atau rusak", provider_display_name(provider)))
        .caused_by(std::move(cause));
}

// Works through the outcomes in order: a request flagged invalid, a failed transfer, a 2xx answer,
// and last the error statuses, for which the provider's own explanation is extracted.
Result<Json> ai_http_send(std::string_view provider, const AiRequest& request, const std::atomic<bool>* stop) {
    const std::string name = provider_display_name(provider);
    if (request.invalid) return fail(fmt::format("Tidak dapat terhubung ke {} (offline?)", name));
    auto sent = ai_http_client().send(request, stop);
    if (!sent) {
        switch (sent.error().kind) {
            // A stop requested by the user becomes the shared job-cancelled error and does not
            // name the provider.
            case AiSendFailure::Kind::stopped: return fail(job_cancelled());
            case AiSendFailure::Kind::too_large:
                return fail(fmt::format("Jawaban {} melebihi {} MB; permintaan dihentikan", name,
                                        kAiMaxAnswerBytes / (1024 * 1024)));
            // The wording matches kAiTimeoutMs, 300,000 ms or 5 minutes, and has to change with
            // it. A client built with a shorter time-out still gives this text.
            case AiSendFailure::Kind::timeout: return fail(fmt::format("{} tidak menjawab dalam 5 menit", name));
            case AiSendFailure::Kind::cut:
                return fail(ai_answer_broken(provider, "sambungan terputus sebelum jawaban selesai"));
            case AiSendFailure::Kind::connect: break;
        }
        return fail(fmt::format("Tidak dapat terhubung ke {} (offline?)", name));
    }
    // Parsed before the status is looked at, because error answers usually carry JSON as well. If
    // a key is repeated, its last value counts.
    auto parsed = json_parse(sent->body, DuplicateKeys::last_wins);
    const long status = sent->status;
    // A cut or garbled answer is not an empty one: the user must not read
    // silence as the model's reply.
    if (status >= 200 && status <= 299) {
        if (!parsed) return fail(ai_answer_broken(provider, "isinya bukan JSON yang utuh"));
        return std::move(*parsed);
    }
    // An error body that is not JSON, such as a proxy's HTML page, becomes null; the object test
    // below then fails and the status is reported without detail.
    Json body = parsed ? std::move(*parsed) : Json(nullptr);

    std::string detail;
    if (body.is_object()) {
        auto err = body.find("error");
        if (err != body.end()) {
            // Two shapes are understood: {"error": {"message": "x"}} and {"error": "x"} both give
            // the detail x. Any other shape leaves it empty.
            if (err->is_object()) {
                auto msg = err->find("message");
                if (msg != err->end() && msg->is_string()) detail = msg->get<std::string>();
            } else if (err->is_string()) {
                detail = err->get<std::string>();
            }
        }
    }
    const std::string status_text = fmt::format("{} {}", status, http_status_reason(status));
    if (status == 401 || status == 403)
        return fail(fmt::format("Kunci API {} ditolak ({}). Periksa kunci di Pengaturan. {}", name, status_text, detail));
    if (status == 429)
        return fail(fmt::format("Batas pemakaian {} tercapai (429). Coba lagi sebentar lagi. {}", name, detail));
    // Takes the remaining statuses, including 3xx: a redirect that was not followed because the
    // request carries a key is reported here as a failure.
    return fail(fmt::format("{} mengembalikan {}: {}", name, status_text, detail));
}

std::string local_url_normalize_text(std::string_view setting) {
    std::string url = trim_ws(setting);
    while (!url.empty() && url.back() == '/') url.pop_back();
    // Blank text, or text made only of slashes, gives the default of the preference. It is
    // returned without the steps below, so that default must already be in its final form.
    if (url.empty()) return Prefs{}.aiLocalUrl;
    if (!url.starts_with("http://") && !url.starts_with("https://")) url = "http://" + url;
    if (!url.ends_with("/v1")) url += "/v1";
    return url;
}

std::string local_url_normalize() { return local_url_normalize_text(prefs_load().aiLocalUrl); }

Error local_server_hint(Error failure) {
    const std::string text = failure.text();
    // The failure is recognised by its wording, which comes from ai_http_send. Rewording the
    // connect or time-out message there without changing these phrases would stop the hint from
    // appearing.
    if (text.find("Tidak dapat terhubung") == std::string::npos && text.find("tidak menjawab") == std::string::npos)
        return failure;
    return Error(fmt::format("Server model lokal tidak aktif di {}. Buka LM Studio → tab Developer → Start Server "
                             "(atau jalankan Ollama), lalu muat sebuah model.",
                             local_url_normalize()));
}

}  // namespace tk
