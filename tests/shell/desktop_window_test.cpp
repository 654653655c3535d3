// Starts the real program on a virtual display and lets its built-in
// self-test drive the bridge from inside the loaded interface. Screenshots
// land in build/test-artifacts/shell for people to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "db/project_create.h"
#include "lib/json.h"
#include "support/build_paths.h"
#include "support/media_files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tk::Json;

namespace {

Json run_selftest(const fs::path& artifacts, const fs::path& home, const std::string& calls,
                  std::map<std::string, std::string> env = {}) {
    const std::string xvfb = "/usr/bin/xvfb-run";
    env.insert({{"HOME", home.string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"NO_AT_BRIDGE", "1"},
                {"GDK_BACKEND", "x11"},
                {"TK_SHELL_SELFTEST", artifacts.string()},
                {"TK_SHELL_SELFTEST_CALLS", calls}});
    auto r = tk::testing::run_process(
        "/usr/bin/timeout",
        {"120", xvfb, "-a", "-s", "-screen 0 1600x1000x24", tk::testing::binary_dir().string() + "/tanakora"}, "", env);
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
