// Hostile and careless input through the real dispatcher: nesting that would
// exhaust the stack, paths with a NUL byte, device files and FIFOs where a
// picture is expected, ids of records that do not exist.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "lib/json.h"
#include "lib/prefs.h"
#include "support/ipc_project.h"
#include "support/scoped_home.h"

namespace tk {
namespace {

class CommandInputSafety : public testing::IpcProjectTest {
protected:
    void SetUp() override { create_project(false); }
};

TEST_F(CommandInputSafety, DeeplyNestedArgumentsAreRefusedWithTheirMessage) {
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"prefs_set", R"({"p":)" + deep + "}"},
        {"project_settings_set", R"({"values":)" + deep + "}"},
        {"content_replace", R"({"find":"a","replace":"b","opts":{},"targets":)" + deep + "}"},
        {"media_update", R"({"m":)" + deep + "}"},
        {"media_update_bulk", R"({"ids":[1],"fields":)" + deep + "}"},
    };
    std::string input;
    for (const auto& [command, args] : lines) input += command + " " + args + "\n";
    input += "project_info\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), lines.size() + 1);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(out[i], fmt::format("err Argumen perintah `{}` bukan JSON yang valid: JSON bersarang terlalu dalam "
                                      "(lebih dari {} tingkat)",
                                      lines[i].first, kJsonMaxDepth));
    EXPECT_TRUE(out.back().starts_with("ok ")) << out.back();
}

// A JSON text holding `path` with a NUL byte and `tail` after it.
std::string nul_path(const std::filesystem::path& path, const std::string& tail) {
    std::string quoted = Json(path.string()).dump();
    quoted.pop_back();
    return quoted + "\\u0000" + tail + "\"";
}

TEST_F(CommandInputSafety, PathsWithANulByteAreRefusedBeforeTheDiskIsTouched) {
    testing::write_file(dir / "victim.txt", "istilah;arti\n");
    const std::string nul = "jalur tidak boleh berisi karakter NUL";
    struct Case {
        std::string command, args, key;
    } cases[] = {
        {"project_open", fmt::format(R"({{"path":{}}})", nul_path(folder / "data.sqlite", "x")), "path"},
        {"project_create", fmt::format(R"({{"path":{},"title":"T","sample":false}})", nul_path(dir / "Baru", "x")),
         "path"},
        {"recent_remove", fmt::format(R"({{"path":{}}})", nul_path(folder, "")), "path"},
        {"glossary_import", fmt::format(R"({{"path":{},"setId":1}})", nul_path(dir / "victim.txt", ".csv")), "path"},
        {"media_set_thumb", fmt::format(R"({{"id":1,"path":{}}})", nul_path(folder / "data.sqlite", "x")), "path"},
        {"media_import", fmt::format(R"({{"paths":[{}]}})", nul_path(dir / "victim.txt", ".jpg")), "paths"},
    };
    std::string input;
    for (const auto& c : cases) input += c.command + " " + c.args + "\n";
    input += "recent_projects\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string want = fmt::format("err invalid args `{}` for command `{}`: ", cases[i].key, cases[i].command);
        EXPECT_TRUE(out[i].starts_with(want) && out[i].ends_with(nul)) << out[i];
    }
    auto recent = ok(out.back());
    ASSERT_EQ(recent.size(), 1u) << recent.dump();
    EXPECT_EQ(recent[0]["path"], folder.string());
    EXPECT_TRUE(std::filesystem::exists(folder / "data.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Baru"));
    EXPECT_EQ(num("SELECT COUNT(*) FROM glossary_term"), 0);
}

TEST_F(CommandInputSafety, RecentListHoldingANulByteIsRefused) {
    auto out = run(R"(prefs_set {"p":{"recent":["/a/B.tanakora\u0000x"]}})" "\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "err invalid args `p` for command `prefs_set`: kolom `recent`: elemen 0: jalur tidak boleh "
                      "berisi karakter NUL");
    // Written into the file by hand or by an older version: never listed.
    testing::write_file(home.app_dir() / "prefs.json", R"({"recent":["/a/B.tanakora\u0000x"]})");
    out = run("recent_projects\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "ok []");
}

TEST_F(CommandInputSafety, OnlyRegularFilesOfBoundedSizeAreRead) {
    exec("INSERT INTO media(id, file_path, media_type) VALUES (1, 'a.jpg', 'image')");
    const auto fifo = dir / "pipa.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder_csv = dir / "folder.csv";
    std::filesystem::create_directory(folder_csv);
    struct Case {
        std::string line, want;
    } cases[] = {
        {R"(media_set_thumb {"id":1,"path":"/dev/zero"})", "err Gagal membaca /dev/zero: Bukan berkas biasa"},
        {fmt::format(R"(media_set_thumb {{"id":1,"path":{}}})", Json(fifo.string()).dump()),
         "err Gagal membaca " + fifo.string() + ": Bukan berkas biasa"},
        {fmt::format(R"(glossary_import {{"path":{},"setId":1}})", Json(fifo.string()).dump()),
         "err Gagal membaca " + fifo.string() + ": Bukan berkas biasa"},
        {fmt::format(R"(glossary_import {{"path":{},"setId":1}})", Json(folder_csv.string()).dump()),
         "err Gagal membaca " + folder_csv.string() + ": Bukan berkas biasa"},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    input += "project_info\n";
    auto out = call(input);
    ASSERT_EQ(out.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].want) << cases[i].line;
    EXPECT_TRUE(out.back().starts_with("ok ")) << "the project lock must be free again";
}

}  // namespace
}  // namespace tk
