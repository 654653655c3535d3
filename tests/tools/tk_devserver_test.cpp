// The development server, driven over real HTTP on 127.0.0.1.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "lib/json.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::TempDir;

// status stays 0 if the transfer ended before any response arrived, which no test expects.
struct HttpReply {
    long status = 0;
    std::string body;
    std::string content_type;
};

// Write callback for curl. It can run several times per response, so it appends, and data is not
// null-terminated. Returning anything but the size received makes curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Sends a POST when post_body is given and a GET otherwise. A failed transfer is recorded as a
// test failure but still returns, so the caller's own checks run on an incomplete reply.
HttpReply http(const std::string& url, const std::optional<std::string>& post_body = std::nullopt,
               const std::vector<std::string>& headers = {}) {
    HttpReply r;
    CURL* c = curl_easy_init();
    curl_slist* list = nullptr;
    // An entry such as "Host: x" replaces the header curl would have written itself; that is how
    // the refusal tests forge theirs. The list must live until the transfer is over.
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Ignores proxy settings from the environment, which could otherwise divert requests meant for
    // 127.0.0.1.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
    // Without this curl resolves "../" itself before sending, and the server's check for ".."
    // would never be exercised.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    if (post_body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl keeps only the pointer here, unlike for the URL, so post_body has to outlive
        // curl_easy_perform. The explicit size spares it from measuring the text with strlen.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    }
    EXPECT_EQ(curl_easy_perform(c), CURLE_OK) << url;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* ct = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
    // The string belongs to the curl handle and is gone after the cleanup below, hence the copy.
    if (ct) r.content_type = ct;
    curl_slist_free_all(list);
    curl_easy_cleanup(c);
    return r;
}

// Runs a real server process on a small interface folder of its own, so tests share neither port
// nor state. child is declared after ui and is therefore destroyed first, before the folder it
// serves from.
struct Devserver {
    TempDir ui;
    std::unique_ptr<testing::ChildProcess> child;
    std::string base;

    explicit Devserver(const std::map<std::string, std::string>& env = {}) {
        testing::write_file(ui / "index.html", "<!doctype html><title>Tanakora</title>");
        testing::write_file(ui / "assets/app.js", "export {};");
        testing::write_file(ui / "help.html", "<p>bantuan</p>");
        child = std::make_unique<testing::ChildProcess>(
            tk::testing::devserver_exe(), std::vector<std::string>{"--port", "0", "--ui", ui.path().string()}, env);
        // Waiting for the printed line doubles as the readiness check: the server prints it after
        // listen(), so no retry loop is needed. Port 0 above keeps parallel runs from colliding.
        base = child->read_line();
    }
};

TEST(TkDevserver, ServesTheInterfaceWithTheDesktopFallbacks) {
    Devserver s;
    ASSERT_TRUE(s.base.starts_with("http://127.0.0.1:")) << s.base;
    // The cases append their paths directly to base, so the closing slash has to be there.
    ASSERT_TRUE(s.base.ends_with("/"));
    struct Case {
        std::string path;
        long status;
        std::string body_has;
        std::string type_has;
    } cases[] = {
        {"", 200, "<title>Tanakora", "text/html"},
        {"assets/app.js", 200, "export", "javascript"},
        {"help", 200, "bantuan", "text/html"},           // with ".html"
        {"taxa/12/edit", 200, "<title>Tanakora", "text/html"},  // the interface's own routes
        {"../../etc/passwd", 403, "", ""},
        {"tanakora/thumb/1.jpg", 404, "", ""},  // no media in this build
    };
    // Each row goes through one of the server's path rules. An unknown route answers 200 with the
    // root page, while a path that climbs out of the folder gives 403 and does not fall back.
    for (const auto& c : cases) {
        auto r = http(s.base + c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_NE(r.body.find(c.body_has), std::string::npos) << c.path << ": " << r.body;
        EXPECT_NE(r.content_type.find(c.type_has), std::string::npos) << c.path << ": " << r.content_type;
    }
}

// Compares whole bodies, so a change in the core's message wording shows up here. The "Job_cancel"
// row pins that command names are case-sensitive, and the shell rows that desktop-only commands
// are refused when no dialog path is configured.
TEST(TkDevserver, AnswersIpcCallsAsJsonOrErrorObjects) {
    Devserver s;
    struct Case {
        std::string command;
        std::string body;
        long status;
        std::string answer;
    } cases[] = {
        {"job_cancel", R"({"id":5})", 200, "null"},
        {"job_cancel", "", 400, R"({"error":"command job_cancel missing required key id"})"},
        {"job_cancel", R"({"id":1,"id":2})", 400,
         R"({"error":"invalid args `id` for command `job_cancel`: kunci `id` muncul lebih dari sekali"})"},
        {"Job_cancel", "{}", 404, R"({"error":"Command Job_cancel not found"})"},
        {"shell_dialog_open", "{}", 400, R"({"error":"Tidak tersedia di peramban"})"},
        {"shell_message", R"({"message":"x"})", 400, R"({"error":"Tidak tersedia di peramban"})"},
    };
    for (const auto& c : cases) {
        auto r = http(s.base + "ipc/" + c.command, c.body);
        EXPECT_EQ(r.status, c.status) << c.command << " " << c.body;
        EXPECT_EQ(r.body, c.answer) << c.command << " " << c.body;
        EXPECT_NE(r.content_type.find("application/json"), std::string::npos);
    }
}

// The variable is read in the server process, so it has to be passed when that is started. The
// same single path comes back as a plain JSON string, or as a one-element array when multiple is
// true; shell_confirm is no file dialog and stays refused.
TEST(TkDevserver, DialogHookAnswersTheConfiguredPath) {
    Devserver s(std::map<std::string, std::string>{{"TK_DEVSERVER_DIALOG_PATH", "/tmp/pilihan.csv"}});
    EXPECT_EQ(http(s.base + "ipc/shell_dialog_open", "{}").body, R"("/tmp/pilihan.csv")");
    EXPECT_EQ(http(s.base + "ipc/shell_dialog_open", R"({"multiple":true})").body, R"(["/tmp/pilihan.csv"])");
    EXPECT_EQ(http(s.base + "ipc/shell_dialog_save", "{}").body, R"("/tmp/pilihan.csv")");
    EXPECT_EQ(http(s.base + "ipc/shell_confirm", "{}").status, 400);
}

TEST(TkDevserver, RefusesForeignHostsAndOrigins) {
    Devserver s;
    EXPECT_EQ(http(s.base + "ipc/job_cancel", R"({"id":1})", {"Host: tanakora.example"}).status, 403);
    EXPECT_EQ(http(s.base, std::nullopt, {"Host: tanakora.example"}).status, 403);
    EXPECT_EQ(http(s.base + "ipc/job_cancel", R"({"id":1})", {"Origin: https://tanakora.example"}).status, 403);
    // The interface served by a local development server of its own stays welcome.
    EXPECT_EQ(http(s.base + "ipc/job_cancel", R"({"id":1})", {"Origin: http://localhost:5173"}).status, 200);
}

// Like collect, but returns 0 for a non-empty chunk, which curl treats as a failed write.
size_t first_chunk(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return 0;  // enough: stop the endless stream
}

TEST(TkDevserver, EventsAreAServerSentEventStream) {
    Devserver s;
    std::string got;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, (s.base + "events").c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, first_chunk);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    // The write error is the expected end: it shows that first_chunk was called. If the server
    // sent nothing, the 20-second limit would end the transfer with a timeout code instead.
    EXPECT_EQ(curl_easy_perform(c), CURLE_WRITE_ERROR);
    long status = 0;
    char* ct = nullptr;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
    EXPECT_EQ(status, 200);
    // ct points into the curl handle, so it is compared before the cleanup.
    EXPECT_STREQ(ct, "text/event-stream");
    EXPECT_TRUE(got.starts_with(":")) << got;  // a comment line, ignored by EventSource
    curl_easy_cleanup(c);
}

}  // namespace
}  // namespace tk
