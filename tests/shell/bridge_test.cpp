/*
 * Checks both directions of the text bridge between the page and the program. A message from the
 * page is decoded only if it carries the right key and has the right shape, and the arguments stay
 * unparsed text. Answers go back as JSON envelopes, and events as a line of script for the page to
 * run.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "lib/json.h"

using namespace tk;

namespace {
const std::string kKey = "a1b2c3d4e5f6g7h8i9j0";

std::string message(const Json& m) { return json_dump(m); }
}  // namespace

TEST(Bridge, DecodesACallCarryingTheKeyAndKeepsTheArgumentText) {
    // The argument object crosses as written, so the core's decoder still
    // sees a key named twice.
    auto r = bridge_request_decode(
        message({{"key", kKey}, {"command", "taxa_list"}, {"args", R"({"text":"a","text":"b"})"}}), kKey);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->command, "taxa_list");
    EXPECT_EQ(r->args_json, R"({"text":"a","text":"b"})");

    auto no_args = bridge_request_decode(message({{"key", kKey}, {"command", "project_info"}}), kKey);
    // Arguments left out are read as an empty object, so a handler always receives JSON text.
    ASSERT_TRUE(no_args);
    EXPECT_EQ(no_args->args_json, "{}");
}

TEST(Bridge, RefusesMessagesWithoutTheKeyOrOutOfShape) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {message({{"command", "project_info"}, {"args", "{}"}}), "Permintaan IPC ditolak: kunci tidak sah"},
        {message({{"key", "x"}, {"command", "project_info"}}), "Permintaan IPC ditolak: kunci tidak sah"},
        {message({{"key", kKey.substr(0, 19) + "X"}, {"command", "a"}}), "Permintaan IPC ditolak: kunci tidak sah"},
        {message({{"key", 12345}, {"command", "a"}}), "Permintaan IPC ditolak: kunci tidak sah"},
        {message({{"key", kKey}}), "Permintaan IPC tidak sah: nama perintah tidak ada"},
        {message({{"key", kKey}, {"command", ""}}), "Permintaan IPC tidak sah: nama perintah tidak ada"},
        {message({{"key", kKey}, {"command", "a"}, {"args", {{"x", 1}}}}),
         "Permintaan IPC tidak sah: argumen harus berupa teks JSON"},
        {"not json", "Permintaan IPC tidak sah"},
        {"[1,2]", "Permintaan IPC tidak sah"},
        // A second key inside the envelope cannot smuggle in a right one.
        {R"({"key":"wrong","key":")" + kKey + R"(","command":"a"})", "Permintaan IPC tidak sah"},
    };
    // The key is judged before the command: an envelope with a wrong key gets the key error, and
    // only one with the right key learns that its command or arguments are malformed. The
    // `substr(0, 19) + "X"` case has the right length and differs in the last character alone.
    for (const auto& c : cases) {
        auto r = bridge_request_decode(c.text, kKey);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.error) << c.text;
    }
}

TEST(Bridge, AnswersAreEnvelopesThePageCanParse) {
    auto ok = json_parse(bridge_answer_ok(R"({"rows":[1,2]})")).value();
    // The value is placed in the envelope as JSON, not as a quoted string, and an empty result
    // becomes `null` so the envelope still parses.
    EXPECT_EQ(ok, Json({{"ok", true}, {"value", {{"rows", {1, 2}}}}}));
    EXPECT_EQ(json_parse(bridge_answer_ok("")).value()["value"], nullptr);
    auto err = json_parse(bridge_answer_error("Belum ada proyek \"x\"\n")).value();
    EXPECT_EQ(err, Json({{"ok", false}, {"error", "Belum ada proyek \"x\"\n"}}));
}

TEST(Bridge, ScriptSealsTheKeyAndEventsNameTheirListeners) {
    std::string script = bridge_script(kKey);
    EXPECT_NE(script.find("const key = \"" + kKey + "\";"), std::string::npos);
    // No placeholder of the script template may be left over after the values are filled in.
    EXPECT_EQ(script.find("@KEY@"), std::string::npos);
    EXPECT_EQ(script.find("@CHANNEL@"), std::string::npos);
    // The payload must already be JSON, since it is put into the script as it stands. The `&&`
    // makes the call a no-op on a page that has not defined the function.
    EXPECT_EQ(bridge_event_script("menu", "\"palette\""),
              "window.__tanakoraDeliver && window.__tanakoraDeliver(\"menu\", \"palette\");");
}
