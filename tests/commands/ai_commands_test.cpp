// The assistant's two commands through the real dispatcher in a tk-ipc
// process: the catalogue for the panel, and tool calls end to end.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib/json.h"
#include "support/ipc_project.h"

namespace tk {
namespace {

class AiCommands : public testing::IpcProjectTest {};

TEST_F(AiCommands, ToolsListNeedsNoProject) {
    auto out = run("ai_tools_list\n");
    ASSERT_EQ(out.size(), 1u);
    Json list = ok(out[0]);
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[0]["name"], "panduan_aplikasi");
    EXPECT_EQ(list[18]["selaluTanya"], true);
    EXPECT_EQ(list[19]["jenis"], "tulis");
    EXPECT_NE(out[0].find(R"("schema":{"properties":{},"type":"object"},"jenis":"baca")"), std::string::npos);
}

TEST_F(AiCommands, ToolWithoutAProjectFails) {
    auto out = run(R"(ai_tool {"name": "info_proyek", "input": {}})" "\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "err Belum ada proyek yang dibuka");
}

TEST_F(AiCommands, ToolCallsAnswerToolResults) {
    create_project(true);
    // Asynchronous answers may come in any order: one call per process.
    EXPECT_EQ(json_dump(call1(R"(ai_tool {"name": "xyz", "input": null})")),
              R"({"id":"","isError":true,"name":"xyz","output":"Galat: Tool tidak dikenal: xyz"})");
    Json made = call1(R"(ai_tool {"name": "buat_entitas", "input": {"nama_ilmiah": "Ficus elastica", "famili": "Moraceae"}})");
    EXPECT_EQ(made["isError"], false);
    Json output = Json::parse(made["output"].get<std::string>());
    EXPECT_EQ(output["ok"], true);
    EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM taxon WHERE id = {} AND scientific_name = 'Ficus elastica'",
                              output["id"].get<int64_t>())),
              1);
    Json bad = call1(R"(ai_tool {"name": "baca_entitas", "input": {"id": "abc"}})");
    EXPECT_EQ(bad["isError"], true);
    EXPECT_EQ(bad["output"], "Galat: Argumen `id` harus bilangan bulat");
}

}  // namespace
}  // namespace tk
