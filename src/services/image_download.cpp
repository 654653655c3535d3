/*
 * Downloads a picture in one loop of attempts. Transport errors other than broken reads, and 429
 * or 5xx answers, set last_error and go round again unless a cancel was requested; other outcomes
 * leave the loop at once. retry_after_seconds can replace the delay that the next round sleeps.
 * The sleep function is a parameter, so a caller can swap the real wait of download_sleep_real for
 * its own.
 */
#include "services/image_download.h"

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "services/http_cancel.h"
#include "services/http_client.h"

namespace tk {

namespace {

constexpr uint64_t kMaxWaitSeconds = 8;

// Accepts tabs and printable ASCII only, so a single control or UTF-8 byte spoils the whole value.
// An empty text passes, which is why retry_after_seconds tests for that itself.
bool header_text_clean(std::string_view v) {
    for (unsigned char c : v)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

std::string status_text(long status) { return fmt::format("{} {}", status, http_status_reason(status)); }

}  // namespace

const DownloadSleep& download_sleep_real() {
    static const DownloadSleep sleep = [](uint64_t seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); };
    return sleep;
}

std::optional<uint64_t> retry_after_seconds(std::string_view value) {
    if (!header_text_clean(value)) return std::nullopt;
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With n at
        // 1844674407370955161 a last digit of 5 still fits and gives UINT64_MAX, while a 6 is
        // refused.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

Result<std::string> image_download(std::string_view url, uint32_t attempts, const DownloadSleep& sleep,
                                   int64_t max_bytes) {
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return fail(fmt::format("URL gambar tidak valid: {}", url));
    if (attempts == 0) attempts = 1;
    std::string last_error;
    // Without a Retry-After the waits are 2, 4, 8 and then 8 seconds again, as the cap limits the
    // sleep and not delay itself. A Retry-After of 3 replaces delay, so the next waits are 3 and
    // then 6.
    uint64_t delay = 2;
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            if (http_cancel_requested()) return fail(kHttpCancelledText);
            if (delay != 0) sleep(std::min(delay, kMaxWaitSeconds));
            delay = delay > UINT64_MAX / 2 ? UINT64_MAX : delay * 2;
        }
        HttpRequest request;
        request.url = std::string(url);
        request.max_body_bytes = max_bytes;
        auto response = shared_http_client().send(request);
        if (!response) {
            const TransportError& e = response.error();
            // Asked before the error kind is looked at, so a cancelled transfer is reported as
            // cancelled and is neither retried nor shown as a network fault.
            if (http_cancel_requested()) return fail(kHttpCancelledText);
            // The server answered and the body broke off or passed the cap:
            // that is the answer, not a busy server, and a retry would meet
            // it again.
            if (e.kind == TransportError::Kind::read) return fail(fmt::format("Gagal mengunduh: {}", e.description));
            last_error = e.kind == TransportError::Kind::timeout ? "waktu habis" : e.description;
            continue;
        }
        const long status = response->status;
        if (status == 429 || (status >= 500 && status <= 599)) {
            if (auto after = response->header("retry-after"))
                if (auto seconds = retry_after_seconds(*after)) delay = *seconds;
            last_error = fmt::format("server menjawab {}", status_text(status));
            continue;
        }
        if (status < 200 || status > 299) return fail(fmt::format("Gagal mengunduh ({})", status_text(status)));
        std::optional<std::string> type = response->header("content-type");
        if (type && !header_text_clean(*type)) type.reset();
        const std::string& body = response->body;
        // The signatures let pictures through whose server sent no type or a generic one. The size
        // test keeps body[0] and body[1] in range.
        const bool jpeg = body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFF &&
                          static_cast<unsigned char>(body[1]) == 0xD8;
        const bool png = body.starts_with("\x89PNG");
        if ((type && type->starts_with("image/")) || jpeg || png) return std::move(response->body);
        return fail(fmt::format("Bukan berkas gambar ({})", type ? *type : std::string("tanpa tipe")));
    }
    return fail(fmt::format("Gagal mengunduh: {}", last_error));
}

}  // namespace tk
