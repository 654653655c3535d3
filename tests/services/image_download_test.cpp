/*
 * Checks the image download that sits on the shared HTTP client: which addresses it takes, which
 * failures it tries again, how long it waits in between and which bodies pass as pictures. The
 * fixture routes requests to a fake web and passes image_download a callback that notes each wait
 * in seconds and does not sleep, so a retry schedule is compared as a list. The noted waits and
 * requests pile up during a test, so a test with several downloads has to clear them where it
 * compares them. The parsing of Retry-After is checked on its own at the end.
 */
#include "services/image_download.h"

#include <gtest/gtest.h>

#include "services/http_client.h"
#include "support/fake_web.h"

namespace tk {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

// The length counts 4 signature bytes and 5 characters of text. The signature at the start is
// enough for the download; the rest need not be a real picture.
const std::string kJpeg("\xFF\xD8\xFF\xE0 jpeg", 9);
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

// Without retry_after the header is left out, and the download has to fall back on its own waits.
FakeAnswer busy(int status, std::string retry_after = "") {
    FakeAnswer a;
    a.status = status;
    a.body = "sibuk";
    a.content_type = "text/plain";
    if (!retry_after.empty()) a.headers = {{"Retry-After", retry_after}};
    return a;
}

FakeAnswer picture(std::string body, std::string type) {
    FakeAnswer a;
    a.body = std::move(body);
    a.content_type = std::move(type);
    return a;
}

class ImageDownloadTest : public ::testing::Test {
protected:
    // The first request counts as an attempt, so 2 allows one retry.
    Result<std::string> download(const std::string& url, uint32_t attempts, int64_t max_bytes = kDownloadMaxBytes) {
        return image_download(url, attempts, [this](uint64_t s) { waits.push_back(s); }, max_bytes);
    }
    // Has to stand before route: members are set up in this order, and the initialiser of route
    // calls web.
    FakeWeb web;
    // A time-out far past any busy machine: the one case about time-outs
    // routes with a short one of its own.
    std::unique_ptr<ScopedHttpClient> route = web.route_here(60000);
    std::vector<uint64_t> waits;
};

// The scheme is compared with its case, so HTTPS in capitals is refused like ftp, a missing scheme
// or an empty address. The message repeats the address as it was given.
TEST_F(ImageDownloadTest, OnlyHttpAddressesAreAskedFor) {
    for (const char* url : {"ftp://img.example.org/a.jpg", "HTTPS://img.example.org/a.jpg", "img.example.org/a.jpg",
                            "", "file:///etc/passwd"}) {
        auto got = download(url, 2);
        ASSERT_FALSE(got) << url;
        EXPECT_EQ(got.error().text(), std::string("URL gambar tidak valid: ") + url);
    }
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(ImageDownloadTest, BusyServersAreRetriedWithCappedWaits) {
    struct Case {
        const char* name;
        // The last answer is repeated when the requests outnumber the answers: the first case
        // lists one 503 and expects two requests.
        std::vector<FakeAnswer> answers;
        uint32_t attempts;
        std::vector<uint64_t> waits;
        size_t requests;
        std::string error;  // empty: success
    };
    // Without a usable Retry-After the waits double from 2 seconds, as the date case shows with 2
    // and 4. A number in the header replaces the wait but is capped, so 30 becomes 8. A zero drops
    // the wait while the retries go on, and the second 502, which has no header, does not bring a
    // wait back. Nothing is waited after the last attempt, and 404 and 403 are final at the first
    // answer.
    const std::vector<Case> cases = {
        {"dua-503", {busy(503)}, 2, {2}, 2, "Gagal mengunduh: server menjawab 503 Service Unavailable"},
        {"429-30-detik", {busy(429, "30")}, 3, {8, 8}, 3, "Gagal mengunduh: server menjawab 429 Too Many Requests"},
        {"retry-nol", {busy(502, "0"), busy(502)}, 3, {}, 3, "Gagal mengunduh: server menjawab 502 Bad Gateway"},
        {"retry-tanggal", {busy(500, "Wed, 21 Oct 2026 07:28:00 GMT")}, 3, {2, 4}, 3,
         "Gagal mengunduh: server menjawab 500 Internal Server Error"},
        {"retry-plus", {busy(503, "+1"), picture(kJpeg, "image/jpeg")}, 2, {1}, 2, ""},
        {"503-lalu-berhasil", {busy(503), picture(kPng, "image/png")}, 2, {2}, 2, ""},
        {"kode-asing", {busy(599)}, 1, {}, 1, "Gagal mengunduh: server menjawab 599 <unknown status code>"},
        {"404-sekali", {busy(404)}, 2, {}, 1, "Gagal mengunduh (404 Not Found)"},
        {"403-sekali", {busy(403)}, 3, {}, 1, "Gagal mengunduh (403 Forbidden)"},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("/img.example.org/") + c.name + ".jpg";
        web.on_sequence(path, c.answers);
        // The list belongs to the fixture and would still hold the waits of the case before.
        waits.clear();
        web.clear_requests();
        auto got = download("https://img.example.org/" + std::string(c.name) + ".jpg", c.attempts);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().text();
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().text(), c.error) << c.name;
        }
        EXPECT_EQ(waits, c.waits) << c.name;
        EXPECT_EQ(web.count(path), c.requests) << c.name;
    }
}

TEST_F(ImageDownloadTest, OnlyImagesAreAccepted) {
    struct Case {
        const char* name;
        FakeAnswer answer;
        std::string error;  // empty: accepted
    };
    FakeAnswer untyped = picture("GIF89a....", "");
    // Either the declared type or the content is enough. The webp case passes by its type, while a
    // JPEG or PNG signature passes even as text/html or without a type. GIF bytes without a type
    // are not recognised, and the type is compared with its case, so Image/JPEG is refused.
    const std::vector<Case> cases = {
        {"webp", picture("RIFF....WEBP", "image/webp"), ""},
        {"html-jpeg", picture(kJpeg, "text/html"), ""},
        {"png-tanpa-tipe", picture(kPng, ""), ""},
        {"gif-tanpa-tipe", untyped, "Bukan berkas gambar (tanpa tipe)"},
        {"halaman", picture("<html>login</html>", "text/html; charset=utf-8"),
         "Bukan berkas gambar (text/html; charset=utf-8)"},
        {"json", picture(R"({"error": 1})", "application/json"), "Bukan berkas gambar (application/json)"},
        {"kapital", picture("....", "Image/JPEG"), "Bukan berkas gambar (Image/JPEG)"},
    };
    for (const auto& c : cases) {
        web.on(std::string("/img.example.org/") + c.name, c.answer);
        auto got = download(std::string("https://img.example.org/") + c.name, 2);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().text();
            EXPECT_EQ(*got, c.answer.body) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().text(), c.error) << c.name;
        }
    }
    // A body that is no picture is final: no wait was noted, though two attempts were allowed.
    EXPECT_TRUE(waits.empty());
}

TEST_F(ImageDownloadTest, TransportFailuresAndTheSizeCap) {
    FakeAnswer slow = picture(kJpeg, "image/jpeg");
    slow.delay_ms = 1500;
    web.on("/img.example.org/lambat.jpg", slow);
    {
        // Takes over from the route of the fixture inside this block only; 200 ms is far less than
        // the delay of 1500 ms.
        auto quick = web.route_here(200);
        auto got = download("https://img.example.org/lambat.jpg", 2);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), "Gagal mengunduh: waktu habis");
        // A time-out is handled like a busy server, with one retry after the first wait of 2
        // seconds.
        EXPECT_EQ(waits, (std::vector<uint64_t>{2}));
    }
    waits.clear();
    FakeAnswer cut = picture(std::string(4000, '\xFF'), "image/jpeg");
    // An answer cut short is not tried again, unlike a time-out: one request and no wait.
    cut.truncate = true;
    web.on("/img.example.org/putus.jpg", cut);
    auto broken = download("https://img.example.org/putus.jpg", 2);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("Gagal mengunduh: ")) << broken.error().text();
    EXPECT_EQ(web.count("/img.example.org/putus.jpg"), 1u);
    EXPECT_TRUE(waits.empty());
    // A picture past the cap is refused at once: asking again would only
    // bring the same bytes. A small cap and a time-out no busy machine
    // reaches keep this about the cap, not about moving 50 MiB in time.
    constexpr int64_t kCap = 1024 * 1024;
    web.on("/img.example.org/raksasa.jpg", picture(std::string(kCap + 1, '\xFF'), "image/jpeg"));
    auto big = download("https://img.example.org/raksasa.jpg", 2, kCap);
    ASSERT_FALSE(big);
    // The size in the message comes from the cap passed in, here 1 MiB, not from the default of 50
    // MiB.
    EXPECT_EQ(big.error().text(), "Gagal mengunduh: berkas melebihi batas 1 MiB");
    EXPECT_EQ(web.count("/img.example.org/raksasa.jpg"), 1u);
    EXPECT_TRUE(waits.empty());
    // A body of exactly the cap is still accepted.
    web.on("/img.example.org/pas.jpg", picture(std::string(kCap, '\xFF'), "image/jpeg"));
    auto fits = download("https://img.example.org/pas.jpg", 2, kCap);
    ASSERT_TRUE(fits) << fits.error().text();
    EXPECT_EQ(fits->size(), static_cast<size_t>(kCap));
}

// The largest 64-bit value still counts, and one more gives no value where it could have wrapped
// round to 0. One leading plus is accepted, but a minus, a blank, a unit, a fraction or a date
// gives none.
TEST(RetryAfter, OnlyPlainSecondsCount) {
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"0", 0},         {"30", 30},      {"+5", 5},           {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt}, {"-1", std::nullopt}, {"++1", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {" 5", std::nullopt}, {"5s", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}, {"1.5", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(retry_after_seconds(text), want) << text;
}

}  // namespace
}  // namespace tk
