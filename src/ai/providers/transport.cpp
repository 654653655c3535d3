#include "ai/providers/transport.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "lib/prefs.h"
#include "services/transport_text.h"
#include "lib/unicode.h"

namespace tk {

namespace {

std::atomic<const AiHttpClient*> g_ai_override{nullptr};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

struct CurlHandle {
    CURL* curl = nullptr;
    CurlHandle() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl = curl_easy_init();
    }
    ~CurlHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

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

std::expected<HttpResponse, TransportError> AiHttpClient::send(const AiRequest& request) const {
    auto routed = http_route_url(request.http.url, options_.services_base);
    if (!routed) return std::unexpected(TransportError{TransportError::Kind::other, routed.error().text()});
    // One handle per thread keeps its connections between requests.
    thread_local CurlHandle handle;
    CURL* curl = handle.curl;
    if (!curl) return std::unexpected(TransportError{TransportError::Kind::other, "klien HTTP AI"});
    curl_easy_reset(curl);
    HttpResponse response;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, routed->c_str());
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
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout_ms));
    if (routed->starts_with("http://127.") || routed->starts_with("http://localhost"))
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    const std::string& method = request.http.method;
    if (method == "GET" || method.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (method == "POST") curl_easy_setopt(curl, CURLOPT_POST, 1L);
        else curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.http.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.http.body.c_str());
    }
    curl_slist* list = nullptr;
    for (const auto& h : request.http.headers) list = curl_slist_append(list, h.c_str());
    if (method != "GET") list = curl_slist_append(list, "Expect:");
    if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(list);
    // Nothing of the request (its key headers) stays set on the handle.
    curl_easy_reset(curl);
    if (rc != CURLE_OK) {
        TransportError e;
        e.description = transport_failure_text(rc, errbuf);
        e.kind = rc == CURLE_OPERATION_TIMEDOUT ? TransportError::Kind::timeout : TransportError::Kind::connect;
        return std::unexpected(std::move(e));
    }
    return response;
}

const AiHttpClient& ai_http_client() {
    if (const AiHttpClient* o = g_ai_override.load()) return *o;
    static const AiHttpClient client = [] {
        HttpClientOptions o;
        o.user_agent = http_user_agent();
        o.timeout_ms = kAiTimeoutMs;
        if (const char* base = std::getenv(kServicesBaseEnv); base && *base) o.services_base = base;
        return AiHttpClient(std::move(o));
    }();
    return client;
}

ScopedAiHttpClient::ScopedAiHttpClient(HttpClientOptions options)
    : client_(std::move(options)), previous_(g_ai_override.exchange(&client_)) {}

ScopedAiHttpClient::~ScopedAiHttpClient() { g_ai_override.store(previous_); }

AiRequest ai_request(std::string method, std::string url) {
    AiRequest r;
    r.http.method = std::move(method);
    r.http.url = std::move(url);
    return r;
}

AiRequest& ai_header(AiRequest& r, std::string_view name, std::string_view value) {
    if (has_control(name) || has_control(value) || name.find(':') != std::string_view::npos) r.invalid = true;
    const std::string n = ascii_lower(name);
    if (n == "x-api-key" || n == "x-goog-api-key" || n == "authorization") r.carries_key = true;
    if (n == "content-type") r.has_content_type = true;
    r.http.headers.push_back(fmt::format("{}: {}", name, value));
    return r;
}

AiRequest& ai_auth_header(AiRequest& r, std::string_view value) { return ai_header(r, "Authorization", value); }

AiRequest& ai_json_body(AiRequest& r, const Json& body) {
    r.http.body = json_dump(body);
    if (!r.has_content_type) ai_header(r, "Content-Type", "application/json");
    return r;
}

AiRequest bearer_header(std::string url, std::string_view key, const Json& body) {
    AiRequest r = ai_request("POST", std::move(url));
    if (!key.empty()) ai_auth_header(r, fmt::format("Bearer {}", key));
    ai_json_body(r, body);
    return r;
}

Result<Json> ai_http_send(std::string_view provider, const AiRequest& request) {
    const std::string name = provider_display_name(provider);
    if (request.invalid) return fail(fmt::format("Tidak dapat terhubung ke {} (offline?)", name));
    auto sent = ai_http_client().send(request);
    if (!sent) {
        if (sent.error().kind == TransportError::Kind::timeout)
            return fail(fmt::format("{} tidak menjawab dalam 5 menit", name));
        return fail(fmt::format("Tidak dapat terhubung ke {} (offline?)", name));
    }
    Json body = nullptr;
    if (auto parsed = json_parse(sent->body, DuplicateKeys::last_wins)) body = std::move(*parsed);
    const long status = sent->status;
    if (status >= 200 && status <= 299) return body;

    std::string detail;
    if (body.is_object()) {
        auto err = body.find("error");
        if (err != body.end()) {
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
    return fail(fmt::format("{} mengembalikan {}: {}", name, status_text, detail));
}

std::string local_url_normalize_text(std::string_view setting) {
    std::string url = trim_ws(setting);
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.empty()) return Prefs{}.aiLocalUrl;
    if (!url.starts_with("http://") && !url.starts_with("https://")) url = "http://" + url;
    if (!url.ends_with("/v1")) url += "/v1";
    return url;
}

std::string local_url_normalize() { return local_url_normalize_text(prefs_load().aiLocalUrl); }

Error local_server_hint(Error failure) {
    const std::string text = failure.text();
    if (text.find("Tidak dapat terhubung") == std::string::npos && text.find("tidak menjawab") == std::string::npos)
        return failure;
    return Error(fmt::format("Server model lokal tidak aktif di {}. Buka LM Studio → tab Developer → Start Server "
                             "(atau jalankan Ollama), lalu muat sebuah model.",
                             local_url_normalize()));
}

}  // namespace tk
