// The installed program: `cmake --install` into a temporary prefix, then the
// installed command run from a folder outside the checkout, as a user who
// installed it runs it.
#include "lib/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/json.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

TEST(ProgramFiles, AProgramKnowsItsPrefixOnlyInItsInstalledPlace) {
    // The file name and its folder must fit together: `tanakora` counts only directly in `bin`,
    // the other two only in `libexec/tanakora`. The prefix is what remains above that, so
    // `/opt/tk/bin/tanakora` loses two parts and `/opt/tk/libexec/tanakora/tanakora-cli` three,
    // both leaving `/opt/tk`. For `/bin/tanakora` the root itself remains.
    struct Case {
        const char* program;
        std::optional<fs::path> prefix;
    } cases[] = {
        {"/opt/tk/bin/tanakora", fs::path("/opt/tk")},
        {"/opt/tk/libexec/tanakora/tanakora-cli", fs::path("/opt/tk")},
        {"/opt/tk/libexec/tanakora/tanakora-desktop", fs::path("/opt/tk")},
        {"/usr/bin/tanakora", fs::path("/usr")},
        // A build folder, a copy elsewhere, a program in the wrong place.
        {"/work/checkout/build/tanakora", std::nullopt},
        {"/work/checkout/build/tanakora-cli", std::nullopt},
        {"/opt/tk/bin/tanakora-cli", std::nullopt},
        {"/opt/tk/libexec/tanakora/tanakora", std::nullopt},
        {"/opt/tk/bin/tk-ipc", std::nullopt},
        {"/bin/tanakora", fs::path("/")},
    };
    for (const auto& c : cases) EXPECT_EQ(install_prefix_of(c.program), c.prefix) << c.program;
}

bool have(const char* tool) { return fs::exists(tool); }

// One installation serves the whole test, and the steps build on each other: `contoh` creates the
// project that the import, the MCP run and the PDF export then open. Without cmake everything is
// skipped, whereas a missing readelf, node or validator drops only the checks that need it.
TEST(InstalledProgram, RunsFromItsPrefixWithItsDesktopEntry) {
    if (!have("/usr/bin/cmake")) GTEST_SKIP() << "no cmake to install with";
    testing::TempDir dir;
    // The blanks in this name make the installation, the later runs and the desktop entry all cope
    // with a path that needs quoting.
    const fs::path prefix = dir.path() / "prefix with space";
    auto installed = testing::run_process(
        "/usr/bin/cmake", {"--install", testing::binary_dir().string(), "--prefix", prefix.string()}, "");
    // Everything below reads the installed tree, so a failed installation ends the test here and
    // prints cmake's output.
    ASSERT_EQ(installed.exit_code, 0) << installed.out;

    const fs::path exe = prefix / "bin" / "tanakora";
    for (const fs::path& f : {exe, prefix / "libexec/tanakora/tanakora-cli", prefix / "libexec/tanakora/tanakora-desktop",
                              prefix / "share/tanakora/typst/typst_serve.mjs",
                              prefix / "share/tanakora/examples/okurensi.csv",
                              prefix / "share/icons/hicolor/48x48/apps/id.tanakora.app.png",
                              prefix / "share/icons/hicolor/256x256/apps/id.tanakora.app.png",
                              prefix / "share/icons/hicolor/scalable/apps/id.tanakora.app.svg"})
        EXPECT_TRUE(fs::exists(f)) << f;
    // The build keeps its debug information; the installed programs do not
    // carry it.
    if (have("/usr/bin/readelf")) {
        for (const fs::path& f : {exe, prefix / "libexec/tanakora/tanakora-cli",
                                  prefix / "libexec/tanakora/tanakora-desktop"}) {
            auto sections = testing::run_process("/usr/bin/readelf", {"-S", "-W", f.string()}, "");
            ASSERT_EQ(sections.exit_code, 0) << sections.out;
            EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << f;
            // A stripped program may keep its dynamic symbols in `.dynsym`; that name does not
            // contain `.symtab`, so it does not upset this search.
            EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << f;
        }
        // The counter-check: the same search does find `.debug_info` in the build folder's
        // program, so its absence above comes from installing. This needs a build made with debug
        // information.
        auto built = testing::run_process("/usr/bin/readelf", {"-S", "-W", (testing::binary_dir() / "tanakora-cli").string()}, "");
        EXPECT_NE(built.out.find(".debug_info"), std::string::npos);
    }
    // The PNG is as large as the folder it sits in says.
    const std::string png = testing::read_file(prefix / "share/icons/hicolor/48x48/apps/id.tanakora.app.png");
    // Width and height are big-endian 32-bit numbers at bytes 16 to 19 and 20 to 23, so 48 shows
    // in their last bytes, 19 and 23. The size check keeps those reads in range.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 48u);
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 48u);

    // The installed command, started far from the checkout.
    const fs::path home = dir.path() / "rumah";
    const fs::path work = dir.path() / "kerja";
    fs::create_directories(home);
    fs::create_directories(work);
    const std::map<std::string, std::string> env{{"TK_TYPST_DIR", ""}, {"TK_SERVICES_BASE", "http://127.0.0.1:9"}};
    // Each call shares the same home and working folder, so relative names such as
    // `proyek.tanakora` mean the same project from one run to the next.
    auto run = [&](const std::vector<std::string>& args, const std::string& input = "") {
        return testing::run_command_line(exe.string(), home, args, input, env, work);
    };
    auto version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "Tanakora 0.2.0\n");
    auto made = run({"contoh", "proyek"});
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(fs::exists(work / "proyek.tanakora" / "data.sqlite"));

    auto occurrences = run({"impor-okurensi", "proyek.tanakora", (prefix / "share/tanakora/examples/okurensi.csv").string()});
    EXPECT_EQ(occurrences.code, 0) << occurrences.err;
    // The count belongs to the example table that was installed with the program; adding or
    // removing importable rows there changes it.
    EXPECT_NE(occurrences.out.find("\"imported\":12"), std::string::npos) << occurrences.out;

    // The input is one request line and then ends, upon which the server must leave with code 0.
    // The output is compared whole, so any extra line on standard output breaks the test.
    auto mcp = run({"mcp", "proyek.tanakora"}, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(mcp.code, 0) << mcp.err;
    EXPECT_EQ(mcp.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

    if (have("/usr/bin/node")) {
        auto pdf = run({"ekspor", "proyek.tanakora", "pdf", "semua.pdf"});
        EXPECT_EQ(pdf.code, 0) << pdf.err;
        // A PDF file opens with these characters, so an empty file or an error text under that
        // name would not pass.
        EXPECT_TRUE(testing::read_file(work / "semua.pdf").starts_with("%PDF-")) << pdf.err;
    }

    // What a Linux desktop reads: the entry starts the installed command
    // on a folder, and both files pass the desktop's own validators.
    const fs::path entry = prefix / "share/applications/id.tanakora.app.desktop";
    const fs::path metainfo = prefix / "share/metainfo/id.tanakora.app.metainfo.xml";
    // The searches below include the line breaks on both sides, so they match whole lines:
    // `TryExec=` cannot pass for `Exec=`, nor can further arguments follow `%f`.
    const std::string text = testing::read_file(entry);
    // The prefix has a blank, so the path is quoted.
    EXPECT_NE(text.find("\nExec=\"" + exe.string() + "\" %f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=id.tanakora.app\n"), std::string::npos) << text;
    if (have("/usr/bin/desktop-file-validate")) {
        auto valid = testing::run_process("/usr/bin/desktop-file-validate", {entry.string()}, "");
        EXPECT_EQ(valid.exit_code, 0) << valid.out;
    }
    if (have("/usr/bin/appstreamcli")) {
        // `--no-net` keeps the validator from checking links online, so the outcome does not
        // depend on a connection.
        auto valid = testing::run_process("/usr/bin/appstreamcli", {"validate", "--no-net", metainfo.string()}, "");
        EXPECT_EQ(valid.exit_code, 0) << valid.out;
    }
}

}  // namespace
}  // namespace tk
