// A client's cancellation of a long tool through the real executor: the
// name check is held at the stand-in service, cancelled, and stops there;
// the server answers a ping meanwhile and never answers the cancelled call.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "ai/tools/tools_fixture.h"
#include "mcp/mcp_server.h"
#include "mcp/mcp_tools.h"
#include "support/fake_web.h"
#include "support/mcp_live.h"
#include "taxa/name_checks.h"

namespace tk {
namespace {

class McpCancel : public testing::ToolsTest {
protected:
    void SetUp() override {
        for (int i = 1; i <= 13; ++i)
            exec(fmt::format("INSERT INTO taxon(id, scientific_name, rank) VALUES({}, 'Ficus uji{}', 'species')", i, i));
        web.otherwise(testing::FakeAnswer{.body = R"({"matchType": "NONE"})", .held = true});
    }
    testing::FakeWeb web;
    std::unique_ptr<ScopedHttpClient> routed = web.route_here();
};

TEST_F(McpCancel, ACancelledNameCheckStopsAtItsRequestsAndIsNotAnswered) {
    auto host = mcp_tool_host(proj(), false);
    ASSERT_TRUE(host) << host.error().text();
    McpServerState state{std::move(*host), false};

    testing::McpLiveSession live(state);
    live.send(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"cek_nama","arguments":{"sumber":"gbif"}}})");
    // Every worker of the check is now waiting on the service.
    ASSERT_TRUE(web.wait_for_requests("/api.gbif.org/", kNameCheckWorkers));
    const size_t asked = web.requests().size();
    live.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"pengguna"}})");
    live.send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
    ASSERT_TRUE(live.wait_replies(1));
    EXPECT_EQ(live.replies().front().dump(), R"({"id":8,"jsonrpc":"2.0","result":{}})")
        << "answered while the check is still held";
    web.release_held();
    ASSERT_TRUE(live.finish());

    ASSERT_EQ(live.replies().size(), 1u) << live.replies().back().dump();
    EXPECT_EQ(web.requests().size(), asked) << "no request after the cancellation";
    EXPECT_EQ(count("SELECT COUNT(*) FROM taxon WHERE name_check_status <> ''"), 0) << "no status written";
}

// The tools that write what their requests bring: a cancellation while the
// service holds the answer, never released, ends the request itself, so
// the tool is free at once and writes nothing.
TEST_F(McpCancel, ACancelledWritingToolEndsItsHeldRequestAndWritesNothing) {
    auto host = mcp_tool_host(proj(), false);
    ASSERT_TRUE(host) << host.error().text();
    McpServerState state{std::move(*host), false};
    auto rows = [&] {
        return fmt::format("{}|{}|{}|{}|{}", count("SELECT COUNT(*) FROM media"),
                           count("SELECT COUNT(*) FROM occurrence"), count("SELECT COUNT(*) FROM ws_cache"),
                           count("SELECT COUNT(*) FROM taxon WHERE family <> '' OR iucn_category <> ''"),
                           count("SELECT COUNT(*) FROM change_log"));
    };
    const std::string before = rows();
    const std::pair<const char*, const char*> calls[] = {
        {"lengkapi_klasifikasi", R"({"entitas_ids":[1]})"},
        {"cek_status_konservasi", R"({"id":1})"},
        {"unduh_foto_okurensi", R"({"entitas_ids":[1],"foto_per_entitas":1})"},
    };
    testing::McpLiveSession live(state);
    int id = 20;
    for (const auto& [tool, args] : calls) {
        SCOPED_TRACE(tool);
        const size_t asked = web.requests().size();
        live.send(
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})",
                        id, tool, args));
        ASSERT_TRUE(web.wait_for_requests("/", asked + 1));
        live.send(
            fmt::format(R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})", id));
        // Tool calls run one after the other: this one's answer follows the
        // cancelled tool's end, which the held request alone would put off.
        live.send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"info_proyek"}}}})",
                              id + 1));
        EXPECT_FALSE(live.wait_reply(id + 1).is_null());
        EXPECT_EQ(web.requests().size(), asked + 1) << "no request after the cancellation";
        id += 2;
    }
    ASSERT_TRUE(live.finish());
    web.release_held();
    for (const auto& r : live.replies()) EXPECT_EQ(r["id"].get<int>() % 2, 1) << "a cancelled call was answered";
    EXPECT_EQ(rows(), before);
}

}  // namespace
}  // namespace tk
