/*
 * Checks the MCP server at three depths: single lines through mcp_handle_line, whole streams
 * through mcp_serve_stream or a live session, and the executable over pipes. The in-process tests
 * put a fake tool host into an McpServerState, feed it JSON-RPC text and compare the replies,
 * often byte for byte. That state carries the protocol version settled by initialize from one line
 * to the next, so tests that depend on the version build a new state for each one. The process
 * tests create a sample project first and then look at exit code, standard output and standard
 * error separately.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "lib/json.h"
#include "mcp/mcp_server.h"
#include "support/mcp_live.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// Three tools, one of each kind; the write tool fails for a missing id the
// way the real executor does.
McpServerState fake_server(bool read_only, std::vector<std::string>* calls = nullptr) {
    // The state takes over this host, and its callbacks run later, after this function has
    // returned. They therefore hold no reference to locals here.
    McpToolHost host;
    host.list = [] {
        return std::vector<McpTool>{
            {"cari_entitas", "Cari entitas", "Mencari.", Json{{"type", "object"}}, McpTool::Kind::baca},
            {"cek_nama_daring", "Cek nama", "Memeriksa.", Json{{"type", "object"}}, McpTool::Kind::periksa},
            {"hapus_media", "Hapus media", "Menghapus.", Json{{"type", "object"}}, McpTool::Kind::tulis},
        };
    };
    // The pointer is captured by value, so a caller that passes a vector must keep it alive for as
    // long as the state can run tools.
    host.call = [calls](const std::string& name, const Json& arguments,
                        const std::shared_ptr<std::atomic<bool>>&) -> Result<std::string> {
        // Recorded before the outcome is decided, so a failing tool leaves an entry too. An empty
        // list therefore proves that no tool was entered, not merely that none succeeded.
        if (calls) calls->push_back(name + " " + json_dump(arguments));
        // The wrapping text goes in front of the cause, giving "Gagal menghapus media: Media tidak
        // ditemukan"; the server's reply then puts "Galat: " before the whole.
        if (name == "hapus_media") return fail(Error("Media tidak ditemukan").wrap("Gagal menghapus media"));
        return std::string("2 entitas");
    };
    host.project_title = [] { return std::string("Flora Bogor"); };
    return McpServerState{std::move(host), read_only};
}

// A message that gets no reply yields an empty optional. Turning it into a marker that is not JSON
// lets one table hold both answered and unanswered lines.
std::string reply(McpServerState& s, std::string_view line) { return mcp_handle_line(s, line).value_or("<none>"); }

// Expected replies list their keys alphabetically, as the server's JSON output does. A tool that
// fails still gives a "result", with isError true, while an unknown tool or a bad parameter gives
// an "error". In the unterminated line further down, the text is 39 characters long, so the
// reported position 40 is one past its end.
TEST(McpServer, AnswersLinesAsTheProtocolAsks) {
    auto s = fake_server(false);
    struct Case {
        const char* what;
        std::string line, want;
    } cases[] = {
        {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"notification", R"({"jsonrpc":"2.0","method":"ping"})", "<none>"},
        {"blank line", "   \t ", "<none>"},
        {"text id and CR", "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"prompts/list\"}\r",
         R"({"id":"a","jsonrpc":"2.0","result":{"prompts":[]}})"},
        {"null id", R"({"jsonrpc":"2.0","id":null,"method":"resources/list"})",
         R"({"error":{"code":-32600,"message":"Permintaan JSON-RPC tidak sah: \"id\" harus berupa teks atau bilangan bulat"},"jsonrpc":"2.0"})"},
        {"fraction id", R"({"jsonrpc":"2.0","id":1.5,"method":"tools/call","params":{"name":"cari_entitas"}})",
         R"({"error":{"code":-32600,"message":"Permintaan JSON-RPC tidak sah: \"id\" harus berupa teks atau bilangan bulat"},"jsonrpc":"2.0"})"},
        {"unknown method", R"({"jsonrpc":"2.0","id":2,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Metode tidak didukung: Ping"},"id":2,"jsonrpc":"2.0"})"},
        {"batch with a notification",
         R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}])",
         R"([{"id":1,"jsonrpc":"2.0","result":{}}])"},
        {"batch of notifications", R"([{"jsonrpc":"2.0","method":"ping"}])", "<none>"},
        {"call without params", R"({"jsonrpc":"2.0","id":3,"method":"tools/call"})",
         R"({"error":{"code":-32602,"message":"Parameter tidak valid: `name` (nama tool) wajib diisi"},"id":3,"jsonrpc":"2.0"})"},
        {"call without a name", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{}}})",
         R"({"error":{"code":-32602,"message":"Parameter tidak valid: `name` (nama tool) wajib diisi"},"id":3,"jsonrpc":"2.0"})"},
        {"list from a cursor never given",
         R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":{"cursor":"abc"}})",
         R"({"error":{"code":-32602,"message":"Parameter tidak valid: cursor \"abc\" tidak dikenal; daftar tool tidak )"
         R"(dibagi per halaman, minta tanpa cursor"},"id":6,"jsonrpc":"2.0"})"},
        {"call of an unknown tool", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"rm"}})",
         R"({"error":{"code":-32602,"message":"Tool tidak dikenal: rm"},"id":3,"jsonrpc":"2.0"})"},
        {"call that succeeds",
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"cari_entitas","arguments":{"q":"x"}}})",
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"2 entitas","type":"text"}],"isError":false}})"},
        {"call whose tool fails", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"hapus_media"}})",
         R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Galat: Gagal menghapus media: Media tidak ditemukan",)"
         R"("type":"text"}],"isError":true}})"},
    };
    // All cases share one state and none of them sends initialize, so the batches here are judged
    // without a settled version, and no case may leave something behind that changes the next.
    for (const auto& c : cases) EXPECT_EQ(reply(s, c.line), c.want) << c.what;

    // One Indonesian sentence, none of the parser's English.
    EXPECT_EQ(reply(s, R"({"jsonrpc":"2.0","id":1,"method":"ping")"),
              R"x({"error":{"code":-32700,"message":"JSON tidak valid pada posisi 40: teksnya berhenti sebelum JSON )x"
              R"x(selesai (seharusnya `}`)"},"jsonrpc":"2.0"})x");
    // The same state that has just failed to parse a line must answer the complete form of that
    // line normally.
    EXPECT_EQ(reply(s, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})") << "goes on";
}

// Of the five messages only the first two reach the tool. The second has no arguments and the tool
// sees an empty object for them. The others are dropped or refused: one has no id, one gives its
// arguments as a list, and one claims version 1.0.
TEST(McpServer, CallsPassTheArgumentsAsGiven) {
    std::vector<std::string> calls;
    auto s = fake_server(false, &calls);
    reply(s, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"cari_entitas","arguments":{"q":[1,2]}}})");
    reply(s, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"cari_entitas"}})");
    reply(s, R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"cari_entitas"}})");  // a notification runs nothing
    reply(s, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"cari_entitas","arguments":[1,2]}})");
    reply(s, R"({"jsonrpc":"1.0","id":4,"method":"tools/call","params":{"name":"cari_entitas"}})");
    EXPECT_EQ(calls, (std::vector<std::string>{"cari_entitas {\"q\":[1,2]}", "cari_entitas {}"}))
        << "refused messages run nothing";
}

// Every kind of malformed message, each between two valid requests: each
// gets its own answer (or none, as the protocol says) and the server goes
// on to answer the next request.
TEST(McpServer, MalformedMessagesAreAnsweredAndTheServerGoesOn) {
    // One state serves every case, so damage done by one malformed line would also show up in the
    // cases after it.
    auto s = fake_server(false);
    const std::string ping = R"({"jsonrpc":"2.0","id":"p","method":"ping"})";
    const std::string pong = R"({"id":"p","jsonrpc":"2.0","result":{}})";
    // A message whose id cannot be read is answered without one.
    auto invalid = [](const char* id, const char* why) {
        // With the id present its key stands between "error" and "jsonrpc", following the
        // alphabetical order. For "null" the key is left out altogether rather than written as
        // null.
        const std::string id_key = std::string_view(id) == "null" ? "" : fmt::format(R"("id":{},)", id);
        return fmt::format(
            R"({{"error":{{"code":-32600,"message":"Permintaan JSON-RPC tidak sah: {}"}},{}"jsonrpc":"2.0"}})", why,
            id_key);
    };
    // Unlike the errors above, these always carry an id: the request itself could be read and only
    // its parameters were wrong.
    auto bad_params = [](const char* id, const char* why) {
        return fmt::format(R"({{"error":{{"code":-32602,"message":"Parameter tidak valid: {}"}},"id":{},"jsonrpc":"2.0"}})",
                           why, id);
    };
    // Also used for each bad element inside a batch, so [1,2] is expected to give an array with
    // this object twice, while the empty batch gives it once without an array.
    const std::string not_object = invalid("null", "pesan harus berupa objek");
    // Two cases without a method differ: an object holding a "result" is taken as a reply and
    // ignored, while one with neither method nor result is answered as an invalid request.
    struct Case {
        const char* what;
        std::string line;
        std::vector<std::string> want;  // every line written for it
    } cases[] = {
        {"empty batch", "[]", {not_object}},
        {"null", "null", {not_object}},
        {"number", "1", {not_object}},
        {"text", R"("x")", {not_object}},
        {"batch of non-objects", "[1,2]", {"[" + not_object + "," + not_object + "]"}},
        {"batch with a bad and a good request",
         R"([7,{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         {"[" + not_object + R"(,{"id":1,"jsonrpc":"2.0","result":{}}])"}},
        {"version 1.0", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", {invalid("1", R"(\"jsonrpc\" harus \"2.0\")")}},
        {"no version", R"({"id":1,"method":"ping"})", {invalid("1", R"(\"jsonrpc\" harus \"2.0\")")}},
        {"version as a number",
         R"({"jsonrpc":2.0,"id":1,"method":"ping"})",
         {invalid("1", R"(\"jsonrpc\" harus \"2.0\")")}},
        {"object id",
         R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
         {invalid("null", R"(\"id\" harus berupa teks atau bilangan bulat)")}},
        {"list id",
         R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
         {invalid("null", R"(\"id\" harus berupa teks atau bilangan bulat)")}},
        {"method not a text",
         R"({"jsonrpc":"2.0","id":2,"method":7})",
         {invalid("2", R"(\"method\" harus berupa teks)")}},
        {"no method, no id", R"({"jsonrpc":"2.0","params":{}})", {invalid("null", R"(\"method\" harus berupa teks)")}},
        {"params a text",
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":"x"})",
         {bad_params("3", R"(\"params\" harus berupa objek)")}},
        {"params a list",
         R"({"jsonrpc":"2.0","id":3,"method":"ping","params":[1]})",
         {bad_params("3", R"(\"params\" harus berupa objek)")}},
        {"tool name a number",
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":5}})",
         {bad_params("3", R"(\"name\" harus berupa teks)")}},
        {"arguments a text",
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"cari_entitas","arguments":"q"}})",
         {bad_params("3", R"(\"arguments\" harus berupa objek)")}},
        {"not UTF-8",
         "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}",
         {R"({"error":{"code":-32700,"message":"Masukan MCP bukan teks UTF-8 yang sah"},"jsonrpc":"2.0"})"}},
        {"answer sent back to us", R"({"jsonrpc":"2.0","id":1,"result":{}})", {}},
        {"notification with odd params", R"({"jsonrpc":"2.0","method":"notifications/x","params":"x"})", {}},
    };
    for (const auto& c : cases) {
        // The ping before the case shows that the server was working, and the one after it shows
        // that the bad line neither ended the loop nor swallowed its neighbour.
        std::istringstream in(ping + "\n" + c.line + "\n" + ping + "\n");
        std::vector<std::string> written;
        ASSERT_TRUE(mcp_serve_stream(s, in, [&](std::string_view t) -> Status {
            // Each reply reaches the writer with its line feed attached; cutting the last
            // character lets it be compared with the expected text.
            written.emplace_back(t.substr(0, t.size() - 1));
            return {};
        })) << c.what;
        // A case with no expected lines leaves just the two pongs, so a reply too many fails the
        // comparison as surely as one missing.
        std::vector<std::string> want{pong};
        want.insert(want.end(), c.want.begin(), c.want.end());
        want.push_back(pong);
        EXPECT_EQ(written, want) << c.what;
    }
}

TEST(McpServer, InitializeEchoesAKnownVersionAndNamesTheProject) {
    // Starts in read-only mode because the instructions text is checked for its mode sentence
    // below; the mode is switched later in the same test.
    auto s = fake_server(true);
    // The params text starts with its own comma and is pasted in after the method, so the last
    // case produces a request with no params key at all. A version that is unknown, not a text, or
    // absent gets 2025-11-25 instead of an error.
    struct Case {
        std::string params, version;
    } cases[] = {
        {R"(,"params":{"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"(,"params":{"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"(,"params":{"protocolVersion":"1999-01-01"})", "2025-11-25"},
        {R"(,"params":{"protocolVersion":20250326})", "2025-11-25"},
        {"", "2025-11-25"},
    };
    for (const auto& c : cases) {
        auto r = Json::parse(reply(s, R"({"jsonrpc":"2.0","id":1,"method":"initialize")" + c.params + "}"));
        EXPECT_EQ(r["result"]["protocolVersion"], c.version) << c.params;
        EXPECT_EQ(r["result"]["capabilities"].dump(), R"({"tools":{"listChanged":false}})");
        EXPECT_EQ(r["result"]["serverInfo"].dump(), R"({"name":"tanakora","title":"Tanakora","version":"0.2.0"})");
    }
    auto r = Json::parse(reply(s, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
    const auto text = r["result"]["instructions"].get<std::string>();
    EXPECT_TRUE(text.starts_with("Akses ke proyek Tanakora \"Flora Bogor\": entitas (takson)")) << text;
    EXPECT_NE(text.find("CITES). Mode baca saja. Baca entitas"), std::string::npos) << text;
    // The mode is looked up when a request is handled, not fixed when the state is built, so the
    // next initialize already leaves out the sentence "Mode baca saja.".
    s.read_only = false;
    r = Json::parse(reply(s, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
    EXPECT_NE(r["result"]["instructions"].get<std::string>().find("CITES). Baca entitas"), std::string::npos);
}

// Three outcomes are told apart: the batch is answered as an array, it gets no reply at all, or
// the whole of it is refused with one error object. Both elements are valid pings, so the version
// alone decides.
TEST(McpServer, BatchesAreKeptOnlyForTheVersionsThatHadThem) {
    const std::string batch = R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])";
    const std::string answered = R"([{"id":1,"jsonrpc":"2.0","result":{}},{"id":2,"jsonrpc":"2.0","result":{}}])";
    struct Case {
        const char* version;  // "" for a session that never initialised
        std::string want;
    } cases[] = {
        {"", answered},
        {"2024-11-05", answered},
        {"2025-03-26", answered},
        // No reply of that version may go without the id of a request.
        {"2025-06-18", "<none>"},
        {"2025-11-25", R"({"error":{"code":-32600,"message":"Permintaan JSON-RPC tidak sah: protokol 2025-11-25 tidak )"
                       R"(mengenal batch; kirim satu pesan per baris"},"jsonrpc":"2.0"})"},
    };
    for (const auto& c : cases) {
        // Needs a new state for every version, since the version settled by initialize stays with
        // the state and would decide the next case too.
        auto s = fake_server(false);
        if (*c.version)
            reply(s, fmt::format(R"({{"jsonrpc":"2.0","id":0,"method":"initialize","params":{{"protocolVersion":"{}"}}}})",
                                 c.version));
        EXPECT_EQ(reply(s, batch), c.want) << c.version;
        // The batch is sent again through the stream loop, with the version already settled on the
        // same state, to show that the loop follows the same rule and writes no empty line where
        // there is no reply.
        std::istringstream in(batch + "\n");
        std::vector<std::string> written;
        ASSERT_TRUE(mcp_serve_stream(s, in, [&](std::string_view t) -> Status {
            written.emplace_back(t.substr(0, t.size() - 1));
            return {};
        }));
        // The marker stands for silence, which in the stream means that the writer was not called;
        // any other expectation is exactly one written line.
        EXPECT_EQ(written, c.want == "<none>" ? std::vector<std::string>{} : std::vector<std::string>{c.want})
            << c.version;
    }
}

// An error reply to a message whose id cannot be read follows the settled
// version's schema: none had a place for it before 2025-11-25 (the id had
// to be a text or a number), which lets it go without one.
TEST(McpServer, AnUnreadableIdIsAnsweredAsTheSettledVersionAllows) {
    // Three ways to have no usable id: it is null, the JSON breaks off before its end, or the only
    // batch element is a number. The second value is the error code expected where a reply is
    // allowed.
    const std::pair<const char*, const char*> lines[] = {
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", "-32600"},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping")", "-32700"},
        {"[7]", "-32600"},
    };
    for (const char* version : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"}) {
        auto s = fake_server(false);
        // The reply to initialize is ignored here; the call matters for the version it leaves in
        // the state.
        reply(s, fmt::format(R"({{"jsonrpc":"2.0","id":0,"method":"initialize","params":{{"protocolVersion":"{}"}}}})",
                             version));
        for (const auto& [line, code] : lines) {
            const std::string got = reply(s, line);
            // Versions are dates written year first, so comparing them as text orders them by
            // time: "2025-06-18" sorts before "2025-11-25". For the three older versions every
            // line has to stay unanswered.
            if (std::string_view(version) < "2025-11-25") {
                // A batch of one keeps its reply array, which stays empty.
                EXPECT_TRUE(got == "<none>") << version << " " << line << " -> " << got;
                continue;
            }
            // Takes off the brackets if the reply is an array, so that the checks below find the
            // error object in either shape.
            auto j = Json::parse(got.starts_with("[") ? got.substr(1, got.size() - 2) : got);
            EXPECT_FALSE(j.contains("id")) << version << " " << got;
            EXPECT_EQ(j["error"]["code"].dump(), code) << version << " " << got;
        }
    }
}

// Sends no arguments, which the server accepts and hands to the tool as an empty object.
std::string call_line(int id, const char* tool) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}"}}}})", id, tool);
}
// A notification, so it has no id of its own and gets no reply; requestId names the call to be
// cancelled.
std::string cancel_line(int id) {
    return fmt::format(R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})", id);
}

// The tool is held inside its call until the test opens it, which makes the overlap certain
// instead of a matter of timing. Call 1 is cancelled while running, call 2 while still queued, and
// call 5 shows that tools go on working afterwards.
TEST(McpServer, APingIsAnsweredWhileAToolRunsAndACancelledCallGetsNoReply) {
    // The mutex guards the four variables below, which the tool callback and the test body both
    // use while the session is live.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    std::vector<std::string> ran;
    std::shared_ptr<std::atomic<bool>> first_flag;
    auto s = fake_server(false);
    // Replaces the fake's tool before the session starts, so no call can be running while the
    // callback is exchanged.
    s.tools.call = [&](const std::string& name, const Json&, const std::shared_ptr<std::atomic<bool>>& cancel)
        -> Result<std::string> {
        std::unique_lock lock(m);
        ran.push_back(name);
        // Only the first call's flag is kept. Call 5 comes through here as well and must not
        // replace the one the test examines.
        if (!first_flag) first_flag = cancel;
        entered = true;
        cv.notify_all();
        // Waiting gives up the mutex, so the test body can take it while the tool is held. By the
        // time call 5 arrives the gate is open and it passes straight through.
        cv.wait(lock, [&] { return open; });
        // The callback does return an error for the cancelled call, so the missing reply for id 1
        // is the server's doing and not the tool's.
        if (cancel->load()) return fail("Dibatalkan oleh pengguna");
        return std::string("selesai");
    };
    // Declared before the guard below, and so destroyed after it: if an assertion leaves the test
    // early, the tool is let go first and the session can then end.
    testing::McpLiveSession live(s);
    // Lets the held tool go when the test ends early, before the session
    // waits for it.
    std::shared_ptr<void> release(nullptr, [&](void*) {
        // A shared_ptr runs its deleter even when it holds a null pointer, which a unique_ptr
        // would not do. On the normal path the gate is already open and this changes nothing.
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    });
    live.send(call_line(1, "cek_nama_daring"));
    {
        // Without this wait the cancellation could arrive while call 1 is still queued, and the
        // running case would go untested. The minute only bounds a run in which the tool is never
        // entered.
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return entered; }));
    }
    // Queued behind the running call: cancelled before it starts.
    live.send(call_line(2, "cari_entitas"));
    // Call 2 is cancelled before call 1, while call 1 still keeps it from starting. In the other
    // order, a tool that stopped at once could let call 2 begin.
    live.send(cancel_line(2));
    live.send(cancel_line(1));
    live.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
    live.send(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})");
    // Both requests were sent after the cancellations, so their replies also tell the test that
    // those lines have been passed and the flag can be looked at.
    EXPECT_EQ(live.wait_reply(3).dump(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(live.wait_reply(4)["result"]["tools"].size(), 3u);
    {
        // Taken so that the flag pointer and the gate are read, and the gate opened, under the
        // same mutex the waiting tool uses. The scope ends before the notification, so the woken
        // tool need not wait for the lock.
        std::lock_guard lock(m);
        EXPECT_FALSE(open) << "both answered while the tool was held";
        ASSERT_TRUE(first_flag);
        EXPECT_TRUE(first_flag->load()) << "the running call was told through its flag";
        open = true;
    }
    cv.notify_all();
    live.send(call_line(5, "cari_entitas"));
    ASSERT_TRUE(live.finish());
    // The list is read without the mutex, which is possible only after the session has finished
    // and no tool can add to it.
    EXPECT_EQ(ran, (std::vector<std::string>{"cek_nama_daring", "cari_entitas"})) << "call 2 never ran";
    // Replies are compared in the order they were written: 3 and 4 while the tool was held, then
    // 5. Neither 1 nor 2 may appear, even as an error.
    std::vector<Json> ids;
    for (const Json& r : live.replies()) ids.push_back(r["id"]);
    EXPECT_EQ(ids, (std::vector<Json>{3, 4, 5}));
}

// The online check is hidden along with the write tool, because only tools of kind baca pass in
// this mode.
TEST(McpServer, ReadOnlyModeNeitherListsNorRunsOtherKinds) {
    std::vector<std::string> calls;
    auto ro = fake_server(true, &calls);
    auto list = Json::parse(reply(ro, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"))["result"]["tools"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dump(), R"({"annotations":{"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true},)"
                              R"("description":"Mencari.","inputSchema":{"type":"object"},"name":"cari_entitas",)"
                              R"("title":"Cari entitas"})");
    // Hiding a tool from the list is not enough, since a client can still name it. The call gets
    // the same code as an unknown tool, with a message that also mentions the mode.
    EXPECT_EQ(reply(ro, R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"hapus_media"}})"),
              R"({"error":{"code":-32602,"message":"Tool tidak dikenal atau tidak tersedia di mode baca saja: )"
              R"(hapus_media"},"id":9,"jsonrpc":"2.0"})");
    // Shows that the refusal comes before the tool is entered; a call that ran and then failed
    // would have left an entry.
    EXPECT_TRUE(calls.empty());

    auto rw = fake_server(false);
    list = Json::parse(reply(rw, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"))["result"]["tools"];
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::string> names;
    // The list keeps the order in which the host returns its tools, which the index checks below
    // rely on.
    for (const auto& t : list) names.push_back(t["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"cari_entitas", "cek_nama_daring", "hapus_media"}));
    // The hints say what the tool does: an online check reaches the world,
    // deleting media cannot be undone.
    EXPECT_EQ(list[1]["annotations"].dump(), R"({"destructiveHint":false,"openWorldHint":true,"readOnlyHint":false})");
    EXPECT_EQ(list[2]["annotations"].dump(), R"({"destructiveHint":true,"openWorldHint":false,"readOnlyHint":false})");
}

TEST(McpServer, StreamEndsAtEndOfInputAndStopsOnBrokenInputOrOutput) {
    auto s = fake_server(false);
    std::vector<std::string> written;
    // Keeps the text whole, unlike the writers in the tests above, so that the line feed after
    // each reply is checked too.
    auto keep = [&](std::string_view t) -> Status {
        written.emplace_back(t);
        return {};
    };
    // Four lines give two replies: the blank line and the ping without an id are passed over in
    // silence, and the last request ends with the input instead of a line feed.
    std::istringstream in("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\n{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}");
    ASSERT_TRUE(mcp_serve_stream(s, in, keep));
    EXPECT_EQ(written, (std::vector<std::string>{"{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n",
                                                  "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"}))
        << "a last line without a line feed still counts";

    std::istringstream more("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n");
    int writes = 0;
    // The first of two valid requests already meets a failing writer. The loop must hand that
    // failure back as its own result and leave the second request alone, so the writer is called
    // once.
    auto broken = mcp_serve_stream(s, more, [&](std::string_view) -> Status {
        ++writes;
        return fail("Gagal menulis ke keluaran standar");
    });
    ASSERT_FALSE(broken);
    EXPECT_EQ(writes, 1) << "nothing more is handled once the output is gone";
}

// The real executable over pipes, as a client starts it.
class McpProcess : public ::testing::Test {
protected:
    // Each test gets its own directory, used both for the project and as the place handed to every
    // run of the program.
    testing::TempDir dir;

    // The sample command is given a path without an extension and the project is found under that
    // path plus ".tanakora". The check is an EXPECT because an ASSERT returns without a value,
    // which a function returning a string does not allow.
    std::string make_project() {
        const auto place = (dir.path() / "Flora").string();
        EXPECT_EQ(testing::run_tanakora(dir.path(), {"contoh", place}).code, 0);
        return place + ".tanakora";
    }
    // Starts a new process for each call and hands it all of its input; nothing but the project on
    // disk carries over between calls.
    testing::CliRun serve(const std::vector<std::string>& args, const std::string& input) {
        return testing::run_tanakora(dir.path(), args, input);
    }
};

// The unreadable line comes before initialize on purpose: once version 2025-06-18 is settled, an
// error without an id would no longer be written and only two lines would come back.
TEST_F(McpProcess, ServesUntilInputEndsWithTheBannerOnStandardError) {
    const auto project = make_project();
    auto r = serve({"mcp", project, "--baca-saja"},
                   "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
                   "kacau\n"
                   "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n");
    EXPECT_EQ(r.code, 0);
    const auto lines = testing::split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(Json::parse(lines[1])["error"]["code"], -32700);
    auto init = Json::parse(lines[2]);
    EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
    EXPECT_NE(init["result"]["instructions"].get<std::string>().find("Mode baca saja."), std::string::npos);
    // Compares all of standard error, so any extra message there fails the test. Standard output
    // must hold nothing but replies, because the client reads it as protocol.
    EXPECT_EQ(r.err, "Tanakora MCP: Contoh: Flora & Fauna Indonesia (baca saja)\n");

    // With no input at all the run still counts as a success: it prints its banner, answers
    // nothing and ends with code 0.
    r = serve({"mcp", project}, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Tanakora MCP: Contoh: Flora & Fauna Indonesia (baca & tulis)\n");
}

TEST_F(McpProcess, OffersTheAssistantsToolsInBothModes) {
    const auto project = make_project();
    // The four requests cover the list, a read that succeeds, a read of an id expected to be
    // missing, and a write. None of them is a notification, so each run owes exactly four lines.
    const std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"info_proyek\"}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"baca_entitas\",\"arguments\":{\"id\":999999}}}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"buat_entitas\",\"arguments\":{}}}\n";
    // The counts are exact, so adding or removing a tool, or changing its kind, means updating
    // them here.
    struct Case {
        bool read_only;
        size_t tools;
    } cases[] = {{false, 20}, {true, 9}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"mcp", project};
        if (c.read_only) args.push_back("--baca-saja");
        auto r = serve(args, input);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto lines = testing::split_lines(r.out);
        ASSERT_EQ(lines.size(), 4u) << r.out;
        const auto tools = Json::parse(lines[0])["result"]["tools"];
        EXPECT_EQ(tools.size(), c.tools);
        for (const auto& t : tools) {
            EXPECT_FALSE(t["title"].get<std::string>().empty());
            // The count alone would not notice a writing tool taking the place of a reading one;
            // the hint on each listed tool does.
            if (c.read_only) EXPECT_TRUE(t["annotations"]["readOnlyHint"].get<bool>()) << t["name"];
        }
        const auto info = Json::parse(lines[1])["result"];
        EXPECT_FALSE(info["isError"].get<bool>()) << lines[1];
        // An unknown entity is a failure of the tool, so it arrives as a result with isError set
        // and the "Galat: " prefix, in both modes.
        const auto missing = Json::parse(lines[2])["result"];
        EXPECT_TRUE(missing["isError"].get<bool>()) << lines[2];
        EXPECT_TRUE(missing["content"][0]["text"].get<std::string>().starts_with("Galat: ")) << lines[2];
        const auto write = Json::parse(lines[3]);
        // Only read-only mode turns the write away as a protocol error. Otherwise a result is
        // enough, whether or not the tool accepted its empty arguments.
        if (c.read_only)
            EXPECT_EQ(write["error"]["message"], "Tool tidak dikenal atau tidak tersedia di mode baca saja: buat_entitas");
        else
            EXPECT_TRUE(write.contains("result")) << lines[3];
    }
}

TEST_F(McpProcess, AProjectThatCannotOpenEndsTheRunBeforeAnyReply) {
    // The input holds a valid ping, so the empty output shows that the project is opened before
    // any request is answered. The banner must be absent as well.
    auto r = serve({"mcp", (dir.path() / "tidak-ada").string()}, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Galat: ")) << r.err;
    EXPECT_EQ(r.err.find("Tanakora MCP"), std::string::npos);

    // The switch before the project makes the switch the project's path.
    const auto project = make_project();
    // The same arguments with the switch last are accepted in the tests above; only their order
    // makes this run fail.
    r = serve({"mcp", "--baca-saja", project}, "");
    EXPECT_EQ(r.code, 1);

    // A line that is no UTF-8 is answered as unreadable and the run goes on.
    r = serve({"mcp", project},
              "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\xfe\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n");
    // The byte 0xFE cannot occur in UTF-8. No version was settled in this run, so the error may be
    // written without an id, and it stands between the two ping replies.
    EXPECT_EQ(r.code, 0) << r.err;
    const auto lines = testing::split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(Json::parse(lines[1])["error"]["code"], -32700);
    EXPECT_EQ(lines[2], R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

}  // namespace
}  // namespace tk
