// Starts the real program on a virtual display and lets its built-in
// self-test drive the bridge from inside the loaded interface. Screenshots
// land in build/test-artifacts/shell for people to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "db/connection.h"
#include "db/project_create.h"
#include "db/project_folder.h"
#include "lib/json.h"
#include "support/build_paths.h"
#include "support/media_files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tk::Json;

namespace {

Json run_selftest(const fs::path& artifacts, const fs::path& home, const std::string& calls,
                  std::map<std::string, std::string> env = {}, const std::string& screen = "1600x1000x24",
                  tk::testing::ProcessResult* ran = nullptr) {
    const std::string xvfb = "/usr/bin/xvfb-run";
    env.insert({{"HOME", home.string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"NO_AT_BRIDGE", "1"},
                {"GDK_BACKEND", "x11"},
                {"TK_SHELL_SELFTEST", artifacts.string()},
                {"TK_SHELL_SELFTEST_CALLS", calls}});
    // `-a` alone makes tests started together race for the same free
    // display; each starts its search at a number of its own.
    const std::string first_display = std::to_string(100 + (getpid() % 400) * 4);
    auto r = tk::testing::run_process("/usr/bin/timeout",
                                      {"120", xvfb, "-a", "-n", first_display, "-s", "-screen 0 " + screen,
                                       tk::testing::binary_dir().string() + "/tanakora"},
                                      "", env);
    if (ran) *ran = r;
    for (const std::string& line : tk::testing::split_lines(r.out)) {
        if (line.starts_with("selftest {")) {
            auto parsed = tk::json_parse(line.substr(9));
            if (parsed) return *parsed;
        }
    }
    ADD_FAILURE() << "no self-test report; exit " << r.exit_code << "\n" << r.out;
    return Json();
}

}  // namespace

TEST(DesktopWindow, ServesTheInterfaceAndCarriesCallsThroughTheKeyedBridge) {
    if (!fs::exists("/usr/bin/xvfb-run") || !fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/timeout"))
        GTEST_SKIP() << "no virtual display server (xvfb) on this machine";
    if (tk::testing::run_process("/usr/bin/xvfb-run", {"-a", "/bin/true"}, "").exit_code != 0)
        GTEST_SKIP() << "the virtual display server does not start here";
    ASSERT_TRUE(fs::exists(tk::testing::binary_dir() / "tanakora"));
    fs::path artifacts = tk::testing::binary_dir() / "test-artifacts" / "shell";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    tk::testing::TempDir home;

    // Core commands right after start-up: answers and failures both come back.
    Json report = run_selftest(artifacts, home.path(),
                               R"([["job_cancel",{"id":1}],["project_info",{}],["job_cancel",{"id":"x"}]])");
    ASSERT_TRUE(report.is_object());
    const Json& probe = report["probe"];

    EXPECT_EQ(probe["url"], "tk-app://localhost/index.html");
    EXPECT_EQ(probe["title"], "Tanakora");
    EXPECT_EQ(probe["bridge"], "object");
    EXPECT_GT(probe["styleRules"].get<int>(), 0) << "the interface's stylesheet did not apply";
    EXPECT_EQ(probe["version"], Json({{"ok", "0.2.0"}}));
    ASSERT_EQ(probe["calls"].size(), 3u);
    EXPECT_EQ(probe["calls"][0], Json({{"ok", nullptr}}));
    EXPECT_EQ(probe["calls"][1], Json({{"err", "Belum ada proyek yang dibuka"}}));
    ASSERT_TRUE(probe["calls"][2].contains("err")) << probe["calls"][2].dump();
    EXPECT_TRUE(probe["calls"][2]["err"].get<std::string>().starts_with("invalid args `id` for command `job_cancel`"))
        << probe["calls"][2].dump();
    EXPECT_EQ(probe["unknown"], Json({{"err", "Command no_such_command not found"}}));

    // Outside the grant, or without the process's key, nothing runs.
    EXPECT_EQ(probe["refused"], Json({{"err", "Perintah shell_exit tidak diizinkan"}}));
    EXPECT_EQ(probe["resize"], Json({{"err", "Perintah shell_window (setSize) tidak diizinkan"}}));
    EXPECT_EQ(probe["wrongKey"]["ok"]["ok"], false);
    EXPECT_EQ(probe["wrongKey"]["ok"]["error"], "Permintaan IPC ditolak: kunci tidak sah");

    // Markup that sneaks into the page cannot run script.
    EXPECT_EQ(probe["eval"], "blocked");
    EXPECT_EQ(probe["inlineHandler"], "blocked");
    EXPECT_EQ(probe["storage"], "ok");

    // Events reach the page: one emitted by the core, one from Ctrl+K.
    EXPECT_EQ(report["events"]["menu"], "palette");
    EXPECT_EQ(report["events"]["job"]["id"], 7);

    EXPECT_EQ(report["pageShot"], true);
    EXPECT_GT(fs::file_size(artifacts / "window.png"), 1000u);
}

// The design's first size is the size of a common laptop screen; with its
// header bar it must still fit one, and never shrink past the minimum.
TEST(DesktopWindow, TheFirstSizeFitsTheScreen) {
    if (!fs::exists("/usr/bin/xvfb-run") || !fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/timeout"))
        GTEST_SKIP() << "no virtual display server (xvfb) on this machine";
    if (tk::testing::run_process("/usr/bin/xvfb-run", {"-a", "/bin/true"}, "").exit_code != 0)
        GTEST_SKIP() << "the virtual display server does not start here";
    struct Case {
        const char* screen;
        int min_width, min_height;  // the smallest frame it may have
    } cases[] = {{"1360x860x24", 1000, 700}, {"1600x1000x24", 1360, 860}, {"640x400x24", 720, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        fs::path artifacts = tk::testing::binary_dir() / "test-artifacts" / "shell-size" / c.screen;
        fs::remove_all(artifacts);
        fs::create_directories(artifacts);
        tk::testing::TempDir home;
        Json report = run_selftest(artifacts, home.path(), "[]", {}, c.screen);
        ASSERT_TRUE(report.is_object());
        const Json& w = report["window"];
        ASSERT_TRUE(w.is_object()) << report.dump();
        const int width = w["frame"]["width"], height = w["frame"]["height"];
        const int area_w = w["workArea"]["width"], area_h = w["workArea"]["height"];
        EXPECT_GE(width, c.min_width) << w.dump();
        EXPECT_GE(height, c.min_height) << w.dump();
        if (area_w >= 720 && area_h >= 480) {
            EXPECT_LE(width, area_w) << w.dump();
            EXPECT_LE(height, area_h) << w.dump();
            // The frame's invisible resize border may lie past the edge, as
            // much on the far side as on the near one.
            const int x = w["frame"]["x"], y = w["frame"]["y"];
            const int ax = w["workArea"]["x"], ay = w["workArea"]["y"];
            const int border_x = std::max(0, ax - x), border_y = std::max(0, ay - y);
            EXPECT_LE(border_x, 16) << w.dump();
            EXPECT_LE(border_y, 16) << w.dump();
            EXPECT_LE(x + width, ax + area_w + border_x) << w.dump();
            EXPECT_LE(y + height, ay + area_h + border_y) << w.dump();
        }
    }
}

TEST(DesktopWindow, AFileDroppedOnTheMediaPageIsImported) {
    if (!fs::exists("/usr/bin/xvfb-run") || !fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/timeout"))
        GTEST_SKIP() << "no virtual display server (xvfb) on this machine";
    if (tk::testing::run_process("/usr/bin/xvfb-run", {"-a", "/bin/true"}, "").exit_code != 0)
        GTEST_SKIP() << "the virtual display server does not start here";
    fs::path artifacts = tk::testing::binary_dir() / "test-artifacts" / "shell-drop";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    tk::testing::TempDir home;
    const fs::path project = home.path() / "Jatuh.tanakora";
    ASSERT_TRUE(tk::project_folder_create(project, "Jatuh").has_value());
    const fs::path photo = home.path() / "Rafflesia di kebun.png";
    tk::testing::make_png_rgba(photo, 64, 48);

    Json report =
        run_selftest(artifacts, home.path(), "[]",
                     {{"TK_SHELL_SELFTEST_DROP", Json({{"project", project.string()}, {"file", photo.string()}}).dump()}});
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["dropReady"], true) << report.dump();
    EXPECT_EQ(report["drop"]["total"], 1) << report.dump();
    EXPECT_EQ(report["drop"]["names"], Json::array({"Rafflesia di kebun.png"})) << report.dump();
    // The copy lives inside the project; the dropped file stays where it was.
    EXPECT_TRUE(fs::exists(photo));
    size_t copies = 0;
    for (const auto& e : fs::recursive_directory_iterator(project / "media"))
        if (e.is_regular_file()) ++copies;
    EXPECT_EQ(copies, 1u);
}

// Text typed a moment before the window closes has not reached the core
// yet: the editor waits for a pause in the typing. Ctrl+Q right after the
// keys must still leave the text in the project's file.
TEST(DesktopWindow, TextTypedJustBeforeClosingIsStored) {
    if (!fs::exists("/usr/bin/xvfb-run") || !fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/timeout"))
        GTEST_SKIP() << "no virtual display server (xvfb) on this machine";
    if (tk::testing::run_process("/usr/bin/xvfb-run", {"-a", "/bin/true"}, "").exit_code != 0)
        GTEST_SKIP() << "the virtual display server does not start here";
    fs::path artifacts = tk::testing::binary_dir() / "test-artifacts" / "shell-close";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    tk::testing::TempDir home;
    const fs::path project = home.path() / "Tutup.tanakora";
    ASSERT_TRUE(tk::project_folder_create(project, "Tutup").has_value());
    {
        auto open = tk::project_folder_open(project);
        ASSERT_TRUE(open.has_value()) << open.error().text();
        ASSERT_TRUE(
            open->connection.exec("DELETE FROM topic; INSERT INTO topic(title) VALUES ('Deskripsi');"
                                  "INSERT INTO taxon(scientific_name, genus, specific_epithet)"
                                  " VALUES ('Rafflesia arnoldii', 'Rafflesia', 'arnoldii');"));
    }
    const std::string typed = "Bunga raksasa";
    Json report =
        run_selftest(artifacts, home.path(), "[]",
                     {{"TK_SHELL_SELFTEST_TYPE", Json({{"project", project.string()}, {"text", typed}}).dump()}});
    ASSERT_TRUE(report.is_object());
    ASSERT_EQ(report["typeReady"]["ready"], true) << report.dump();

    auto open = tk::project_folder_open(project);
    ASSERT_TRUE(open.has_value()) << open.error().text();
    std::string stored;
    auto st = open->connection.prepare("SELECT plain FROM taxon_topic");
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(st->each_row([&](const tk::db::Stmt& row) -> tk::Status {
                      stored = row.text(0).value_or("");
                      return {};
                  }).has_value());
    EXPECT_EQ(stored, typed);
}

// A page whose save fails, or which does not answer, keeps the window: the
// native dialog says so, "Tetap Buka" leaves the window as it was and a
// later close asks again, "Tutup Tanpa Menyimpan" closes it. The first close
// (Ctrl+Q) meets a failed save, the second (the window's ×) a page that
// never answers.
TEST(DesktopWindow, AnUnstoredEditKeepsTheWindowUntilTheUserDecides) {
    if (!fs::exists("/usr/bin/xvfb-run") || !fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/timeout"))
        GTEST_SKIP() << "no virtual display server (xvfb) on this machine";
    if (tk::testing::run_process("/usr/bin/xvfb-run", {"-a", "/bin/true"}, "").exit_code != 0)
        GTEST_SKIP() << "the virtual display server does not start here";
    fs::path artifacts = tk::testing::binary_dir() / "test-artifacts" / "shell-unsaved";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    tk::testing::TempDir home;
    tk::testing::ProcessResult ran;
    Json report =
        run_selftest(artifacts, home.path(), "[]", {{"TK_SHELL_SELFTEST_UNSAVED", "1"}}, "1600x1000x24", &ran);
    ASSERT_TRUE(report.is_object());
    ASSERT_EQ(report["unsavedReady"]["ready"], true) << report.dump();
    ASSERT_EQ(report["dialogs"].size(), 2u) << report.dump();
    const char* told[] = {"tidak tersimpan: disk penuh", "tidak menjawab"};
    for (size_t i = 0; i < 2; ++i) {
        const Json& dialog = report["dialogs"][i];
        EXPECT_EQ(dialog["title"], "Suntingan belum tersimpan");
        EXPECT_EQ(dialog["text"], "Suntingan belum tersimpan");
        EXPECT_NE(dialog["secondary"].get<std::string>().find(told[i]), std::string::npos) << dialog.dump();
        EXPECT_EQ(dialog["keep"], "Tetap Buka");
        EXPECT_EQ(dialog["close"], "Tutup Tanpa Menyimpan");
        EXPECT_EQ(dialog["modal"], true);
    }
    EXPECT_EQ(report["kept"], true) << "\"Tetap Buka\" keeps the window";
    const auto lines = tk::testing::split_lines(ran.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "selftest closed"), lines.end())
        << "\"Tutup Tanpa Menyimpan\" closes the window\n"
        << ran.out;
    EXPECT_EQ(ran.exit_code, 0) << ran.out;
}
