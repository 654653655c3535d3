// What a user reads when the system refuses a file: every verb that writes
// or reads one names the path in an Indonesian sentence, keeps the system's
// own text as the cause, ends with status 1 and leaves nothing half-written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

// Every entry below a folder with its size, to see that nothing was left.
std::map<std::string, uintmax_t> entries(const fs::path& root) {
    std::map<std::string, uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[e.path().string()] = e.is_regular_file() ? e.file_size() : 0;
    return out;
}

class CliFileErrors : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = testing::make_sample_project(home.path(), work);
        ASSERT_EQ(made.code, 0) << made.err;
        project = made.out;
        fs::create_directories(work / "folder");
        testing::write_file(work / "tabel.csv", "Nama ilmiah\nPongo abelii\n");
        // The system's own files refuse even the superuser a new name.
        if (::geteuid() == 0) {
            locked = "/sys/kernel";
        } else {
            locked = work / "terkunci";
            fs::create_directories(locked);
            ::chmod(locked.c_str(), 0555);
        }
    }
    void TearDown() override {
        if (::geteuid() != 0) ::chmod((work / "terkunci").c_str(), 0755);
    }

    testing::CliRun run(const std::vector<std::string>& args) { return testing::run_tanakora(home.path(), args); }

    testing::TempDir home;
    testing::TempDir dir;
    const fs::path work = dir.path() / "kerja";
    fs::path locked;
    std::string project;
};

struct Case {
    std::vector<std::string> args;
    std::string path;    // named in the sentence
    std::string reason;  // the Indonesian words for the cause
    int err;             // the system's error, kept as the cause
};

void expect_refused(const testing::CliRun& r, const Case& c) {
    const std::string call = fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(r.code, 1) << call << "\n" << r.err;
    // Progress lines end in "\r"; the failure is the last line.
    const std::string last = r.err.substr(r.err.rfind('\r') == std::string::npos ? 0 : r.err.rfind('\r') + 1);
    const size_t at = last.find("Galat: ");
    ASSERT_NE(at, std::string::npos) << call << "\n" << r.err;
    const std::string line = last.substr(at);
    EXPECT_NE(line.find(c.path), std::string::npos) << call << "\n" << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << call << "\n" << line;
    EXPECT_TRUE(line.ends_with(fmt::format(": {}\n", std::strerror(c.err)))) << call << "\n" << line;
}

TEST_F(CliFileErrors, EveryExportNamesTheDestinationItCouldNotWrite) {
    const std::string missing = (work / "tidak-ada").string();
    const std::string folder = (work / "folder").string();
    const std::string file = (work / "tabel.csv").string();
    const std::string no_folder = "berkas atau folder itu tidak ada";
    const std::string is_folder = "itu folder, bukan berkas";
    const std::string no_right = "tidak ada izin untuk itu";
    const int denied = ::geteuid() == 0 ? EPERM : EACCES;
    std::vector<Case> cases;
    for (const char* format : {"csv", "json", "xml", "xlsx", "docx", "dwca", "sqlite", "pdf"}) {
        const std::string name = fmt::format("keluaran.{}", format);
        cases.push_back({{"ekspor", project, format, folder}, folder, is_folder, EISDIR});
        cases.push_back({{"ekspor", project, format, (locked / name).string()}, (locked / name).string(), no_right,
                         EACCES});
        // A folder that is not there below a file: the missing part cannot be made.
        cases.push_back({{"ekspor", project, format, file + "/" + name}, file + "/" + name,
                         "salah satu bagian jalurnya bukan folder", ENOTDIR});
    }
    // A site is a folder: a file in its place, or a folder that takes no new one.
    cases.push_back({{"ekspor", project, "html", file}, file, "salah satu bagian jalurnya bukan folder", ENOTDIR});
    cases.push_back({{"ekspor", project, "html", (locked / "situs").string()}, (locked / "situs").string(), no_right,
                     denied});
    // The data comes from a file the user names.
    cases.push_back({{"impor", project, missing + ".csv"}, missing + ".csv", no_folder, ENOENT});
    cases.push_back({{"impor", project, folder}, folder, "Bukan berkas biasa", 0});
    // A new project where no folder can be made.
    cases.push_back({{"contoh", (locked / "baru").string()}, (locked / "baru").string(), no_right, denied});
    cases.push_back({{"contoh", file + "/baru"}, file, "salah satu bagian jalurnya bukan folder", ENOTDIR});

    const auto before = entries(work);
    for (const auto& c : cases) {
        auto r = run(c.args);
        if (c.err == 0) {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            continue;
        }
        expect_refused(r, c);
    }
    // Nothing under a temporary name, nothing half-written, nothing new.
    EXPECT_EQ(entries(work), before);
}

}  // namespace
}  // namespace tk
