// Everything the provider exchanges and the model lists share below the
// protocol: the provider ids and the names messages use for them, the
// assistant's own HTTP client, the building and sending of one request with
// every failure worded for the user, and the local server's address.
//
// The client is not the web-service client: provider answers may take
// minutes, and a request that carries an API key never follows a redirect,
// so a key is only ever sent to the host it was written for. It honours the
// same TK_SERVICES_BASE routing, so tests reach a stand-in provider.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "lib/json.h"
#include "services/http_client.h"

namespace tk {

// The build may point the providers elsewhere; paths are the protocols'.
#ifndef TK_ANTHROPIC_HOST
#define TK_ANTHROPIC_HOST "https://api.anthropic.com"
#endif
#ifndef TK_OPENAI_HOST
#define TK_OPENAI_HOST "https://api.openai.com"
#endif
#ifndef TK_GEMINI_HOST
#define TK_GEMINI_HOST "https://generativelanguage.googleapis.com"
#endif

inline constexpr const char* kAnthropicApi = TK_ANTHROPIC_HOST;
inline constexpr const char* kOpenaiApi = TK_OPENAI_HOST;
inline constexpr const char* kGeminiApi = TK_GEMINI_HOST;

// The four provider ids, in the order every list of them uses.
inline constexpr const char* kAiProviders[] = {"anthropic", "openai", "gemini", "local"};

// "Anthropic (Claude)", "OpenAI", "Google Gemini", "Model lokal"; "AI" for
// any other text.
std::string provider_display_name(std::string_view provider);

// 300 seconds for a whole request.
inline constexpr int64_t kAiTimeoutMs = 300 * 1000;
// The most an answer may bring in: far above any real reply (tool calls
// included), far below what would strain the machine.
inline constexpr int64_t kAiMaxAnswerBytes = int64_t{32} * 1024 * 1024;

struct AiRequest;

// Why a request ended without an answer.
struct AiSendFailure {
    enum class Kind { connect, timeout, cut, too_large, stopped };
    Kind kind = Kind::connect;
    // The client's own description of the failure.
    std::string description;
};

// The assistant's own client on libcurl: its options (user agent, time-out,
// TK_SERVICES_BASE) are fixed when it is built.
class AiHttpClient {
public:
    explicit AiHttpClient(HttpClientOptions options);
    const HttpClientOptions& options() const { return options_; }
    // One blocking request; any status is a response. Redirects are
    // followed only for requests without a key and without test routing.
    // A body past kAiMaxAnswerBytes ends it, and so does `stop` once set
    // (checked many times a second, data flowing or not).
    std::expected<HttpResponse, AiSendFailure> send(const AiRequest& request,
                                                    const std::atomic<bool>* stop = nullptr) const;

private:
    HttpClientOptions options_;
};

// The assistant's client, built on first use.
const AiHttpClient& ai_http_client();

// Another client in place of the assistant's for the life of the object
// (tests: a stand-in provider and short time-outs).
class ScopedAiHttpClient {
public:
    explicit ScopedAiHttpClient(HttpClientOptions options);
    ~ScopedAiHttpClient();
    ScopedAiHttpClient(const ScopedAiHttpClient&) = delete;
    ScopedAiHttpClient& operator=(const ScopedAiHttpClient&) = delete;

private:
    AiHttpClient client_;
    const AiHttpClient* previous_;
};

// A request under construction.
struct AiRequest {
    HttpRequest http;
    // An API key travels in a header: redirects are answered, not followed.
    bool carries_key = false;
    // A header value held a control character; sending fails.
    bool invalid = false;
    bool has_content_type = false;
};

AiRequest ai_request(std::string method, std::string url);
// Names of key headers ("x-api-key", "x-goog-api-key") mark the request as
// carrying a key.
AiRequest& ai_header(AiRequest& r, std::string_view name, std::string_view value);
// The Authorization header; the request carries a key from then on.
AiRequest& ai_auth_header(AiRequest& r, std::string_view value);
// Compact JSON body; Content-Type "application/json" unless one was set.
AiRequest& ai_json_body(AiRequest& r, const Json& body);
// POST to `url` with "Bearer {key}" when the key is not empty, and the body.
AiRequest bearer_header(std::string url, std::string_view key, const Json& body);

// Sends and reads the JSON answer of a 2xx status; every other outcome (a
// 2xx body that is not whole JSON included) is one message naming the
// provider, and a request ended by `stop` fails with "Dibatalkan oleh
// pengguna".
Result<Json> ai_http_send(std::string_view provider, const AiRequest& request,
                          const std::atomic<bool>* stop = nullptr);
// "Jawaban {provider} tidak utuh atau rusak", with what was wrong as cause:
// the failure of an answer that arrived but cannot be read.
Error ai_answer_broken(std::string_view provider, std::string cause);

// The local server's base address from the preference `aiLocalUrl`, read
// afresh; `local_url_normalize_text` is the same rule on a given text.
std::string local_url_normalize();
std::string local_url_normalize_text(std::string_view setting);
// A failure to reach the local server (or one too slow) becomes the hint to
// start it; other failures pass unchanged.
Error local_server_hint(Error failure);

}  // namespace tk
