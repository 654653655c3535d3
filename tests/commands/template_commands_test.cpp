// The template commands and the page preview through a real tk-ipc process:
// argument checks, the answers' shapes and the "TEMPLATE_ADA:" answer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "app/app_state.h"
#include "commands/handler.h"
#include "commands/ipc.h"
#include "support/ipc_project.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// Every test in this fixture starts with a project already created, and the second test also
// counts on that project holding the taxon Rafflesia arnoldii.
class TemplateCommands : public testing::IpcProjectTest {
protected:
    void SetUp() override { create_project(true); }
};

TEST_F(TemplateCommands, PackageRoundTripThroughTheCommands) {
    // Dumping the path through Json adds the quotes and escapes, which is why {0} stands unquoted
    // in the commands below.
    const std::string zip = Json((dir / "Template Modern.zip").string()).dump();
    // The order matters, since each command builds on the state left by the earlier ones. The
    // export writes the zip, the first import installs it as modern-saya because the built-in
    // template keeps the id modern, the second meets that copy and is refused, and the third
    // replaces it. Doubled braces are fmt's escape for literal ones.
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
    // The raw line is searched, not the parsed object, because the order of the text is what is
    // being checked. Each search starts at the previous key's position, so a key that comes too
    // early is not found.
    for (const char* key : {"\"id\"", "\"name\"", "\"description\"", "\"base\"", "\"accent\"", "\"builtin\"",
                            "\"files\"", "\"path\""}) {
        const size_t next = lines[1].find(key, at);
        ASSERT_NE(next, std::string::npos) << key << " in " << lines[1];
        at = next;
    }
    EXPECT_EQ(info["id"], "modern-saya");
    // The part after the colon is the template's name, Modern, not its id, modern-saya.
    EXPECT_EQ(lines[2], "err TEMPLATE_ADA:Modern");
    EXPECT_EQ(ok(lines[3])["id"], "modern-saya");
    EXPECT_EQ(ok(lines[4])["name"], "Kebun");
    std::vector<std::string> ids;
    for (const auto& t : ok(lines[5])) ids.push_back(t["id"]);
    // Overwriting left a single modern-saya entry, and kebun is listed before it although it was
    // created later.
    EXPECT_EQ(ids, (std::vector<std::string>{"modern", "rimbara", "editorial", "kebun", "modern-saya"}));
    EXPECT_EQ(lines[6], "ok null");
    EXPECT_EQ(lines[7], "err Template bawaan tidak bisa dihapus");
}

TEST_F(TemplateCommands, ArgumentsAndPreviewAnswers) {
    const int64_t taxon = num("SELECT id FROM taxon WHERE scientific_name = 'Rafflesia arnoldii'");
    // Each preview is waited for: a newer one would end it.
    auto lines =
        call(fmt::format("template_import {{\"path\":\"/tmp/x.zip\"}}\n"
                         "template_export {{\"id\":\"modern\"}}\n"
                         "preview_sheet {{\"taxonId\":{0},\"template\":\"rimbara\"}}\ntk_test_wait {{}}\n"
                         "preview_sheet {{\"taxonId\":999999,\"template\":\"modern\"}}\ntk_test_wait {{}}\n"
                         "preview_sheet {{\"taxonId\":\"{0}\",\"template\":\"modern\"}}\n",
                         taxon));
    ASSERT_EQ(lines.size(), 7u);
    // Seven lines come from five commands and two waits. Dropping the waits' "ok null" leaves the
    // five answers at indexes 0 to 4, wherever a wait's answer fell relative to its preview's.
    std::erase(lines, "ok null");
    EXPECT_EQ(lines[0], "err command template_import missing required key overwrite");
    EXPECT_EQ(lines[1], "err command template_export missing required key dest");
    const Json page = ok(lines[2]);
    ASSERT_TRUE(page.is_string()) << lines[2];
    EXPECT_NE(page.get<std::string>().find("arnoldii"), std::string::npos);
    EXPECT_TRUE(lines[3].starts_with("err ")) << lines[3];
    // The id was sent as a quoted string, so the command fails on its arguments and needs no wait
    // after it.
    EXPECT_TRUE(lines[4].starts_with("err invalid args `taxonId`")) << lines[4];
    // Without a project the preview says so.
    auto bare = run("preview_sheet {\"taxonId\":1,\"template\":\"modern\"}\n");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0], "err Belum ada proyek yang dibuka");
}

// A preview that would render until its budget ran out holds up nothing:
// the window's other commands are answered while it renders, and a newer
// preview or a cancel ends it.
TEST(PreviewSheet, ALongPreviewEndsAtANewerOneOrACancelWhileOtherCommandsAreAnswered) {
    testing::ScopedHome home;
    testing::TempDir dir;
    AppState st;
    const std::string pack = (home.app_dir() / "templates" / "lama").string();
    std::filesystem::create_directories(pack);
    testing::write_file(std::filesystem::path(pack) / "template.json", R"({"nama": "Lama", "dasar": "modern"})");
    // The nested loops ask for 100000 x 100000 = 10,000,000,000 steps, so this page cannot finish
    // before the test acts on it.
    testing::write_file(std::filesystem::path(pack) / "sheet.html",
                        "{% for i in range(100000) %}{% for j in range(100000) %}{{ j }}{% endfor %}{% endfor %}");

    // Only for commands that answer before ipc_dispatch returns: the callback writes into the
    // local got, which is gone once this lambda returns. Previews answer later and go through the
    // promises below.
    auto sync = [&](const std::string& command, const std::string& args) {
        IpcAnswer got;
        EXPECT_TRUE(ipc_dispatch(st, {command, args, [&](IpcAnswer a) { got = std::move(a); }}));
        return got;
    };
    IpcAnswer created = sync("project_create", fmt::format(R"({{"path": {}, "title": "Uji", "sample": true}})",
                                                           Json((dir / "Uji").string()).dump()));
    ASSERT_TRUE(created.ok) << created.body;
    const Result<int64_t> taxon = with_project(st, [](OpenProject& p) -> Result<int64_t> {
        TK_ASSIGN(auto id, p.connection.query_int("SELECT id FROM taxon WHERE scientific_name = 'Rafflesia arnoldii'"));
        return id.value_or(-1);
    });
    ASSERT_TRUE(taxon);

    // Each preview says when its page begins to render.
    std::promise<void> rendering[3];
    // Atomic because the hook may run on a rendering thread while the test thread waits.
    std::atomic<int> begun{0};
    // The slot is chosen by the order in which renders begin, not by preview number. The two agree
    // here because each preview is seen to begin or finish before the next is sent.
    st.preview_hold = [&] { rendering[begun++].set_value(); };
    std::promise<IpcAnswer> answers[3];
    auto preview = [&](int n, const char* template_id) {
        // n is captured by value, since the callback can run after this lambda has returned.
        ipc_dispatch(st, {"preview_sheet", fmt::format(R"({{"taxonId": {}, "template": "{}"}})", *taxon, template_id),
                          [&answers, n](IpcAnswer a) { answers[n].set_value(std::move(a)); }});
    };

    preview(0, "lama");
    // Without this wait, prefs_get could be answered before the render had begun, and the test
    // would prove nothing about answering during one.
    rendering[0].get_future().wait();
    const IpcAnswer prefs = sync("prefs_get", "{}");
    EXPECT_TRUE(prefs.ok) << prefs.body;
    preview(1, "modern");
    // The replaced preview still gets its own answer, an error, so its caller is not left waiting.
    const IpcAnswer ended = answers[0].get_future().get();
    EXPECT_FALSE(ended.ok);
    EXPECT_EQ(ended.body, "Pratinjau dibatalkan");
    const IpcAnswer page = answers[1].get_future().get();
    ASSERT_TRUE(page.ok) << page.body;
    EXPECT_NE(page.body.find("arnoldii"), std::string::npos);

    preview(2, "lama");
    // Waiting on slot 2 makes sure the cancel reaches a render in progress.
    rendering[2].get_future().wait();
    // The cancel succeeds in its own right, while the preview it ends reports the error through
    // its own callback.
    EXPECT_TRUE(sync("preview_cancel", "{}").ok);
    const IpcAnswer cancelled = answers[2].get_future().get();
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.body, "Pratinjau dibatalkan");
}

}  // namespace
}  // namespace tk
