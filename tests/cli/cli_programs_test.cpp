// The three programs behind `tanakora`: which libraries each loads, and
// how a call travels from the command people type to the program that
// serves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

// The shared libraries the dynamic loader brings in for `program`.
std::vector<std::string> loaded_libraries(const fs::path& program) {
    auto r = testing::run_process("/usr/bin/ldd", {program.string()}, "");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::vector<std::string> names;
    for (const auto& line : testing::split_lines(r.out)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        names.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return names;
}

bool any_named(const std::vector<std::string>& names, std::initializer_list<const char*> pieces) {
    for (const auto& n : names)
        for (const char* p : pieces)
            if (n.find(p) != std::string::npos) return true;
    return false;
}

TEST(CliPrograms, OnlyTheWindowLoadsTheWindowsLibraries) {
    if (!fs::exists("/usr/bin/ldd")) GTEST_SKIP() << "no ldd on this machine";
    const fs::path dir = testing::binary_dir();
    const auto front = loaded_libraries(dir / "tanakora");
    const auto verbs = loaded_libraries(dir / "tanakora-cli");
    const auto desktop = loaded_libraries(dir / "tanakora-desktop");
    ASSERT_FALSE(front.empty());
    for (const auto& [name, libs] : {std::pair{"tanakora", front}, std::pair{"tanakora-cli", verbs}})
        EXPECT_FALSE(any_named(libs, {"libgtk-", "libgdk-", "libwebkit", "libjavascriptcore"})) << name;
    EXPECT_TRUE(any_named(desktop, {"libgtk-3"}));
    EXPECT_TRUE(any_named(desktop, {"libwebkit2gtk-4.1"}));
    // The quick verbs need the project store alone: no image, network or
    // drawing library is loaded for them.
    EXPECT_FALSE(any_named(front, {"libvips", "libcurl", "libcairo", "libexiv2"}));
    EXPECT_LT(front.size(), verbs.size() / 3) << "tanakora loads " << front.size() << " libraries";
}

TEST(CliPrograms, EachCallReachesTheProgramThatServesIt) {
    testing::TempDir home;
    // A quick verb, then one the verbs program serves, then the window,
    // which cannot open without a display.
    auto made = testing::run_tanakora(home.path(), {"contoh", (home.path() / "p").string()});
    ASSERT_EQ(made.code, 0) << made.err;
    auto exported =
        testing::run_tanakora(home.path(), {"ekspor", (home.path() / "p.tanakora").string(), "json",
                                            (home.path() / "semua.json").string()});
    EXPECT_EQ(exported.code, 0) << exported.err;
    EXPECT_TRUE(fs::exists(home.path() / "semua.json"));
    auto window = testing::run_tanakora(home.path(), {(home.path() / "p.tanakora").string()});
    EXPECT_NE(window.code, 0);
    EXPECT_EQ(window.out, "");
    EXPECT_NE(window.err.find("gagal menjalankan Tanakora"), std::string::npos) << window.err;

    // The verbs program answers every verb itself, the quick ones too.
    auto info = testing::run_command_line((testing::binary_dir() / "tanakora-cli").string(), home.path(),
                                          {"info", (home.path() / "p.tanakora").string()});
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_TRUE(info.out.starts_with("{\n")) << info.out;
}

}  // namespace
}  // namespace tk
