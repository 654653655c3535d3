/*
 * Checks the HTTP client against a fake web server on this machine. Most cases follow one path:
 * answers are registered on a FakeWeb under targets of the form /host/path, route_here makes the
 * shared client send its requests there, and the result is compared with what the fake web
 * recorded. The scope that route_here returns has to be kept in a variable until the last request
 * is done. Address routing, encoding and the wording of failures are checked with plain tables and
 * need no server, and refused connections come from a real local port that accepts none.
 */
#include "services/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "services/transport_text.h"
#include "support/fake_web.h"

namespace tk {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

TEST(HttpRoute, OutsideHostsGoToTheBaseAndLoopbackStays) {
    struct Case {
        const char* url;
        const char* base;
        const char* routed;
    };
    const Case cases[] = {
        {"https://api.gbif.org/v1/species/match?name=Ficus%20elastica", "http://127.0.0.1:8123",
         "http://127.0.0.1:8123/api.gbif.org/v1/species/match?name=Ficus%20elastica"},
        {"https://api.gbif.org/v1/x", "http://127.0.0.1:8123/", "http://127.0.0.1:8123/api.gbif.org/v1/x"},
        {"https://www.marinespecies.org:8443/rest/x?a=1#frag", "http://127.0.0.1:9",
         "http://127.0.0.1:9/www.marinespecies.org:8443/rest/x?a=1"},
        {"https://example.org", "http://127.0.0.1:9", "http://127.0.0.1:9/example.org/"},
        {"https://example.org?q=1", "http://127.0.0.1:9/pre", "http://127.0.0.1:9/pre/example.org/?q=1"},
        {"http://127.0.0.1:1234/v1/chat", "http://127.0.0.1:9", "http://127.0.0.1:1234/v1/chat"},
        {"http://127.8.9.10/x", "http://127.0.0.1:9", "http://127.8.9.10/x"},
        {"http://localhost:5000/x", "http://127.0.0.1:9", "http://localhost:5000/x"},
        {"http://[::1]:5000/x", "http://127.0.0.1:9", "http://[::1]:5000/x"},
        // Not loopback, whatever the name suggests.
        {"https://127.0.0.1.example.org/x", "http://127.0.0.1:9", "http://127.0.0.1:9/127.0.0.1.example.org/x"},
        {"https://api.gbif.org/v1/x", "", "https://api.gbif.org/v1/x"},
    };
    for (const auto& c : cases) {
        auto routed = http_route_url(c.url, c.base);
        // A failed result must end the test here, because the next line dereferences it.
        ASSERT_TRUE(routed) << c.url << ": " << routed.error().text();
        EXPECT_EQ(*routed, c.routed) << c.url;
    }
}

TEST(HttpRoute, ABaseOffThisMachineIsRefused) {
    for (const char* base : {"http://10.0.0.1:8123", "https://127.0.0.1:8123", "http://example.org", "127.0.0.1:80"}) {
        auto routed = http_route_url("https://api.gbif.org/v1/x", base);
        ASSERT_FALSE(routed) << base;
        EXPECT_NE(routed.error().text().find("TK_SERVICES_BASE"), std::string::npos) << routed.error().text();
    }
}

// The first two checks show the difference between the encoders: query_param_encode trims the
// blanks at both ends, percent_encode keeps them as %20. Text outside ASCII is encoded byte by
// byte, so the × sign, C3 97 in UTF-8, becomes %C3%97.
TEST(QueryEncode, TrimsAndEncodesEveryByteButTheUnreserved) {
    EXPECT_EQ(query_param_encode("  Ficus benjamina \t"), "Ficus%20benjamina");
    EXPECT_EQ(percent_encode("  Ficus benjamina "), "%20%20Ficus%20benjamina%20");
    EXPECT_EQ(query_param_encode("Ficus × lyrata"), "Ficus%20%C3%97%20lyrata");
    EXPECT_EQ(query_param_encode("a-b.c_d~e+f&g=h/i?j#k%"), "a-b.c_d~e%2Bf%26g%3Dh%2Fi%3Fj%23k%25");
    EXPECT_EQ(query_param_encode("L."), "L.");
    // A path segment keeps its colons, but a slash or a question mark is encoded, as it would
    // otherwise open a new segment or start the query.
    EXPECT_EQ(url_path_segment("urn:lsid:ipni.org:names:1/2?x"), "urn:lsid:ipni.org:names:1%2F2%3Fx");
    // Dots are unreserved and stay as they are elsewhere, but a segment of two dots would be
    // resolved as a step up the path.
    EXPECT_EQ(url_path_segment(".."), "%2E%2E");
}

// Five seconds is a floor, not a default: 0 and 2 both give 5, while 6 and 120 pass through
// unchanged.
TEST(HttpClientSettings, TimeOutIsAtLeastFiveSecondsAndTheAgentNamesTheProduct) {
    for (auto [given, seconds] : {std::pair<uint64_t, uint64_t>{0, 5}, {2, 5}, {5, 5}, {6, 6}, {20, 20}, {120, 120}}) {
        Prefs p;
        p.wsTimeoutSec = given;
        EXPECT_EQ(http_timeout_seconds(p), seconds) << given;
    }
    EXPECT_EQ(http_user_agent(), "Tanakora/0.2.0 (basis data biodiversitas)");
    EXPECT_EQ(http_status_reason(503), "Service Unavailable");
    // An unregistered code gets a placeholder, so messages built from the reason never end in a
    // blank.
    EXPECT_EQ(http_status_reason(599), "<unknown status code>");
}

TEST(HttpClient, SendsTheAgentHeadersAndBodyAndReadsTheAnswer) {
    FakeWeb web;
    FakeAnswer a;
    // An error status still counts as a successful send: the result holds the answer, and the
    // caller has to look at the status itself.
    a.status = 429;
    a.body = "sabar";
    a.content_type = "text/plain";
    a.headers = {{"Retry-After", "7"}};
    // Registered without a query, this entry also answers the request for
    // /api.example.org/v1/post?x=1.
    web.on("/api.example.org/v1/post", a);
    auto scope = web.route_here();
    HttpRequest r;
    r.method = "POST";
    r.url = "https://api.example.org/v1/post?x=1";
    r.headers = {"Content-Type: application/json"};
    r.body = R"({"a":1})";
    auto got = shared_http_client().send(r);
    ASSERT_TRUE(got) << got.error().description;
    EXPECT_EQ(got->status, 429);
    EXPECT_EQ(got->body, "sabar");
    // Header names are found whatever their case; the answer was registered with Retry-After.
    EXPECT_EQ(got->header("retry-after"), "7");
    EXPECT_EQ(got->header("content-type"), "text/plain");

    auto seen = web.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api.example.org/v1/post?x=1");
    EXPECT_EQ(seen[0].headers["user-agent"], "Tanakora/0.2.0 (basis data biodiversitas)");
    EXPECT_EQ(seen[0].headers["content-type"], "application/json");
    EXPECT_EQ(seen[0].body, R"({"a":1})");
}

TEST(HttpClient, RedirectsAreFollowedThroughTheRoutingToo) {
    // A redirect to an outside host must reach the stand-in as well, never
    // the real host.
    FakeWeb web;
    FakeAnswer moved;
    moved.status = 302;
    moved.headers = {{"Location", "https://other.example.org/final?z=2"}};
    web.on("/first.example.org/start", moved);
    // The Location header names an https host outside, so its address has to be rewritten onto the
    // base a second time to arrive at this target.
    web.json("/other.example.org/final?z=2", R"({"ok":true})");
    auto scope = web.route_here();
    auto got = shared_http_client().get("https://first.example.org/start");
    ASSERT_TRUE(got) << got.error().description;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, R"({"ok":true})");
    EXPECT_EQ(web.count("/other.example.org/final?z=2"), 1u);
}

TEST(HttpClient, FailuresAreToldApartAndWordedForTheUser) {
    FakeWeb web;
    FakeAnswer slow;
    slow.delay_ms = 3000;
    slow.body = "{}";
    web.on("/slow.example.org/x", slow);
    // The argument is the time-out in milliseconds. With the answer held back for 3000 ms, 200 ms
    // is certain to run out first.
    auto scope = web.route_here(200);

    auto timed_out = shared_http_client().get("https://slow.example.org/x");
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().kind, TransportError::Kind::timeout);
    EXPECT_EQ(ws_error_message(timed_out.error()).text(), "Waktu koneksi habis — periksa internet Anda");

    // A port nobody listens on: bind one, then close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system pick a free one. getsockname
    // then reads the chosen port back, and has to do so while the socket is still open.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // Loopback addresses are not rerouted, so this request goes to the closed port and not to the
    // fake web.
    auto refused = shared_http_client().get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TransportError::Kind::connect);
    EXPECT_EQ(ws_error_message(refused.error()).text(), "Tidak dapat terhubung ke server (offline?)");

    // A name of 2 MB: refused before it is sent, the reason being the name.
    const size_t before = web.requests().size();
    // The name alone is 2048 KB, since the letter a needs no encoding; the rest of the address
    // brings the reported size to 2049 KB.
    auto too_long = shared_http_client().get("https://api.gbif.org/v1/species/match?name=" +
                                             percent_encode(std::string(2 * 1024 * 1024, 'a')));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().kind, TransportError::Kind::other);
    EXPECT_TRUE(too_long.error().description.starts_with("permintaan tidak dikirim karena alamatnya 2049 KB"))
        << too_long.error().description;
    EXPECT_NE(too_long.error().description.find("persingkat nama"), std::string::npos);
    EXPECT_EQ(web.requests().size(), before);

    // This kind has no sentence of its own for its cause, so the description is appended to a
    // general one.
    TransportError other{TransportError::Kind::other, "SSL certificate problem"};
    EXPECT_EQ(ws_error_message(other).text(), "Gagal menghubungi layanan: SSL certificate problem");
}

TEST(HttpClient, ServesManyThreadsAtOnce) {
    // Slow answers overlap: the stand-in and the client both take several
    // connections at a time.
    FakeWeb web;
    FakeAnswer a;
    a.delay_ms = 200;
    a.body = R"({"n":1})";
    web.on("/api.example.org/n", a);
    auto scope = web.route_here();
    std::vector<std::future<long>> calls;
    // The async policy starts a thread for each call. With the default policy a call could be
    // deferred until get and the requests would run one after another.
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [i] {
            auto r = shared_http_client().get("https://api.example.org/n?i=" + std::to_string(i));
            // A transport failure becomes -1, so the comparison with 200 fails with a readable
            // number and no failed result is dereferenced.
            return r ? r->status : -1L;
        }));
    for (auto& c : calls) EXPECT_EQ(c.get(), 200);
    // The count goes by prefix, which takes in the targets from i=0 to i=7.
    EXPECT_EQ(web.count("/api.example.org/n?i="), 8u);
}

TEST(HttpClient, OneThreadsRequestsShareTheConnectionTheServiceKeepsOpen) {
    // A run of lookups pays one handshake, not one a name; a service that
    // closes after each answer still gets every request on a new one.
    FakeWeb web;
    web.json("/api.example.org/n", R"({"n":1})");
    auto scope = web.route_here();
    auto five = [&] {
        for (int i = 0; i < 5; ++i) {
            auto r = shared_http_client().get("https://api.example.org/n");
            // A fatal failure in here leaves only this lambda; the checks after the join still
            // run.
            ASSERT_TRUE(r) << r.error().description;
            EXPECT_EQ(r->body, R"({"n":1})");
        }
    };
    web.keep_alive(true);
    // Each run has its own thread, which keeps its connections apart from those of the other run.
    // The join makes sure that all five requests are over before the count is read.
    std::thread(five).join();
    EXPECT_EQ(web.connections(), 1u);
    web.keep_alive(false);
    std::thread(five).join();
    // The counter goes on from the first run: one shared connection plus five single ones makes 6.
    EXPECT_EQ(web.connections(), 6u);
    EXPECT_EQ(web.count("/api.example.org/n"), 10u);
}

TEST(HttpGetBytes, AnswersTheBodyBytesOrNamesTheStatusAndAddress) {
    FakeWeb web;
    FakeAnswer png;
    png.content_type = "image/png";
    // The length is given because the body holds a zero byte, where a plain C string would end. A
    // client that treated the body as text would lose the last two bytes.
    png.body = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
    web.on("/tile.example.org/1/2/3.png", png);
    FakeAnswer missing;
    missing.status = 404;
    missing.body = "tidak ada";
    web.on("/tile.example.org/missing.png", missing);
    FakeAnswer broken;
    broken.body = std::string(4000, 'x');
    broken.truncate = true;
    web.on("/tile.example.org/broken.png", broken);
    auto scope = web.route_here();

    auto got = http_get_bytes("https://tile.example.org/1/2/3.png");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, png.body);

    // Here a 404 is an error, unlike in send, where a status of any kind comes back as an answer.
    auto not_found = http_get_bytes("https://tile.example.org/missing.png");
    ASSERT_FALSE(not_found);
    // The message carries the address the caller gave, not the loopback address the request was
    // routed to.
    EXPECT_EQ(not_found.error().text(), "Gagal mengunduh (404 Not Found): https://tile.example.org/missing.png");

    auto cut = http_get_bytes("https://tile.example.org/broken.png");
    ASSERT_FALSE(cut);
    EXPECT_FALSE(cut.error().text().empty());

    // This address fails before anything is sent, which is why four calls leave only three
    // requests.
    auto unparsable = http_get_bytes("bukan alamat");
    ASSERT_FALSE(unparsable);
    EXPECT_NE(unparsable.error().text().find("alamat tidak didukung"), std::string::npos) << unparsable.error().text();
    // Exactly one request per call: no retry, no cache.
    EXPECT_EQ(web.count("/tile.example.org/"), 3u);
}

TEST(HttpGetBytes, ABodyPastFiftyMebibytesIsRefused) {
    FakeWeb web;
    FakeAnswer huge;
    huge.content_type = "image/jpeg";
    huge.body = std::string(static_cast<size_t>(kDownloadMaxBytes) + 1, '\xff');
    web.on("/big.example.org/huge.jpg", huge);
    FakeAnswer edge = huge;
    // One byte less than the refused body is exactly kDownloadMaxBytes, and the cap is inclusive.
    edge.body.pop_back();
    web.on("/big.example.org/edge.jpg", edge);
    // The cap is what is tested, not the speed of moving 100 MiB over the
    // loopback on a busy machine.
    auto scope = web.route_here(300000);

    auto refused = http_get_bytes("https://big.example.org/huge.jpg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "berkas melebihi batas 50 MiB");
    auto taken = http_get_bytes("https://big.example.org/edge.jpg");
    ASSERT_TRUE(taken) << taken.error().text();
    EXPECT_EQ(taken->size(), static_cast<size_t>(kDownloadMaxBytes));
}

TEST(HttpClient, ACapOnTheBodyEndsTheTransferWithAReadFailure) {
    FakeWeb web;
    FakeAnswer a;
    a.body = std::string(5000, 'a');
    web.on("/api.example.org/long", a);
    auto scope = web.route_here();
    HttpRequest r;
    r.url = "https://api.example.org/long";
    // The body has 5000 bytes, so this cap is passed by a single byte. The whole answer is then
    // refused; no shortened body is handed out.
    r.max_body_bytes = 4999;
    auto refused = shared_http_client().send(r);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TransportError::Kind::read);
    EXPECT_EQ(refused.error().description, http_too_large_text(4999));
    // The same request passes once the cap equals the size of the body.
    r.max_body_bytes = 5000;
    auto taken = shared_http_client().send(r);
    ASSERT_TRUE(taken) << taken.error().description;
    EXPECT_EQ(taken->body.size(), 5000u);
}

TEST(HttpClient, AFailedRequestReadsAsOneIndonesianSentence) {
    // A port held bound but not listening: the connection is refused at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // No fake web is running in this test, so it uses a client of its own and not the shared one.
    HttpClient client(HttpClientOptions{"uji", 60000, ""});
    // The socket stays open until the request is over, so no other process can take the port and
    // start to listen on it.
    auto refused = client.get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x");
    ::close(fd);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TransportError::Kind::connect);
    // The transport error already carries a finished sentence. ws_error_message has a longer
    // wording for the same kind, which ends in a question about being offline.
    EXPECT_EQ(refused.error().description, "Tidak dapat terhubung ke server");

    // The first five codes have sentences of their own. The last has none and falls to the general
    // sentence with its number, CURLE_BAD_CONTENT_ENCODING being 61.
    const std::pair<int, const char*> cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, "Nama server tidak ditemukan (periksa internet Anda)"},
        {CURLE_OPERATION_TIMEDOUT, "Waktu koneksi habis"},
        {CURLE_PEER_FAILED_VERIFICATION, "Koneksi aman (TLS) ke server gagal"},
        {CURLE_RECV_ERROR, "Koneksi ke server terputus"},
        {CURLE_PARTIAL_FILE, "Koneksi ke server terputus sebelum jawabannya lengkap diterima"},
        {CURLE_BAD_CONTENT_ENCODING, "Permintaan ke server gagal (kode 61)"},
    };
    for (auto [code, sentence] : cases) EXPECT_EQ(transport_failure_text(code), sentence) << code;
}

}  // namespace
}  // namespace tk
