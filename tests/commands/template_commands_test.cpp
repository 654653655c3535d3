// The template commands and the page preview through a real tk-ipc process:
// argument checks, the answers' shapes and the "TEMPLATE_ADA:" answer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/ipc_project.h"

namespace tk {
namespace {

class TemplateCommands : public testing::IpcProjectTest {
protected:
    void SetUp() override { create_project(true); }
};

TEST_F(TemplateCommands, PackageRoundTripThroughTheCommands) {
    const std::string zip = Json((dir / "Template Modern.zip").string()).dump();
    auto lines = call(fmt::format("template_export {{\"id\":\"modern\",\"dest\":{0}}}\n"
                                  "template_import {{\"path\":{0},\"overwrite\":false}}\n"
                                  "template_import {{\"path\":{0},\"overwrite\":false}}\n"
                                  "template_import {{\"path\":{0},\"overwrite\":true}}\n"
                                  "template_duplicate {{\"id\":\"modern-saya\",\"name\":\"Kebun\"}}\n"
                                  "templates_list {{}}\n"
                                  "template_delete {{\"id\":\"kebun\"}}\n"
                                  "template_delete {{\"id\":\"modern\"}}\n",
                                  zip));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "ok null");
    const Json info = ok(lines[1]);
    // The keys in their declared order, as the line carries them.
    size_t at = 0;
    for (const char* key : {"\"id\"", "\"name\"", "\"description\"", "\"base\"", "\"accent\"", "\"builtin\"",
                            "\"files\"", "\"path\""}) {
        const size_t next = lines[1].find(key, at);
        ASSERT_NE(next, std::string::npos) << key << " in " << lines[1];
        at = next;
    }
    EXPECT_EQ(info["id"], "modern-saya");
    EXPECT_EQ(lines[2], "err TEMPLATE_ADA:Modern");
    EXPECT_EQ(ok(lines[3])["id"], "modern-saya");
    EXPECT_EQ(ok(lines[4])["name"], "Kebun");
    std::vector<std::string> ids;
    for (const auto& t : ok(lines[5])) ids.push_back(t["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"modern", "rimbara", "editorial", "kebun", "modern-saya"}));
    EXPECT_EQ(lines[6], "ok null");
    EXPECT_EQ(lines[7], "err Template bawaan tidak bisa dihapus");
}

TEST_F(TemplateCommands, ArgumentsAndPreviewAnswers) {
    const int64_t taxon = num("SELECT id FROM taxon WHERE scientific_name = 'Rafflesia arnoldii'");
    auto lines = call(fmt::format("template_import {{\"path\":\"/tmp/x.zip\"}}\n"
                                  "template_export {{\"id\":\"modern\"}}\n"
                                  "preview_sheet {{\"taxonId\":{0},\"template\":\"rimbara\"}}\n"
                                  "preview_sheet {{\"taxonId\":999999,\"template\":\"modern\"}}\n"
                                  "preview_sheet {{\"taxonId\":\"{0}\",\"template\":\"modern\"}}\n",
                                  taxon));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "err command template_import missing required key overwrite");
    EXPECT_EQ(lines[1], "err command template_export missing required key dest");
    const Json page = ok(lines[2]);
    ASSERT_TRUE(page.is_string()) << lines[2];
    EXPECT_NE(page.get<std::string>().find("arnoldii"), std::string::npos);
    EXPECT_TRUE(lines[3].starts_with("err ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("err invalid args `taxonId`")) << lines[4];
    // Without a project the preview says so.
    auto bare = run("preview_sheet {\"taxonId\":1,\"template\":\"modern\"}\n");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0], "err Belum ada proyek yang dibuka");
}

}  // namespace
}  // namespace tk
