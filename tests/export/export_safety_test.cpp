// Every export format as the user's files see it when the export does not
// finish: cancelled, failing on a taxon, killed with SIGKILL while it
// writes, or meeting a full disk. In each case what stood under the chosen
// name before stays as it was, nothing half-written appears there or beside
// it, and the next export clears what a killed one left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "db/project_presence.h"
#include "export/export_dispatch.h"
#include "support/build_paths.h"
#include "support/export_fixture.h"
#include "support/process.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TestProject;

struct FormatCase {
    const char* format;
    const char* dest;
    bool folder;             // the destination is a folder (the site)
    bool temp_before_first;  // its temporary name exists before the first progress report
};

const FormatCase kFormats[] = {
    {"csv", "t.csv", false, true},    {"xlsx", "t.xlsx", false, true}, {"json", "t.json", false, true},
    {"xml", "t.xml", false, true},    {"dwca", "t.zip", false, true},  {"docx", "t.docx", false, false},
    {"pdf", "t.pdf", false, true},   {"html", "situs", true, true},
};

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// An earlier export's output, which a failed one must leave alone.
void old_output_put(const fs::path& dest, bool folder) {
    testing::write_file(folder ? dest / "index.html" : dest, "lama");
}
std::string output_marker(const fs::path& dest, bool folder) {
    return testing::read_file(folder ? dest / "index.html" : dest);
}

// Sets the cancel flag at the first progress report, so the export stops
// in the middle of its taxa.
class CancelAtFirstReport : public JobSink {
public:
    std::shared_ptr<std::atomic<bool>> flag;
    void emit(const JobUpdate&) override { flag->store(true); }
};

class ExportSafety : public ::testing::Test {
protected:
    void SetUp() override { testing::export_fixture_fill(p); }

    Result<OrderedJson> run(const FormatCase& c, JobCtx& job, std::optional<std::vector<int64_t>> ids = {}) {
        ExportOptions o;
        o.format = c.format;
        o.dest = (out.path() / c.dest).string();
        o.query.ids = std::move(ids);
        return export_execute(p.project(), o, job);
    }

    TestProject p;
    testing::TempDir out;
};

TEST_F(ExportSafety, ACancelOrAFailureMidwayLeavesTheEarlierOutputAlone) {
    for (const auto& c : kFormats) {
        SCOPED_TRACE(c.format);
        const fs::path dest = out.path() / c.dest;
        old_output_put(dest, c.folder);

        auto sink = std::make_shared<CancelAtFirstReport>();
        JobCtx cancelled = job_ctx_new("Ekspor", 1, sink);
        sink->flag = cancelled.cancel;
        auto r = run(c, cancelled);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
        EXPECT_EQ(output_marker(dest, c.folder), "lama");
        EXPECT_EQ(entries(out.path()), (std::set<std::string>{c.dest}));

        // The second taxon does not exist.
        JobCtx job = job_ctx_new("Ekspor", 1, std::make_shared<SilentJobSink>());
        auto failed = run(c, job, std::vector<int64_t>{2, 999});
        ASSERT_FALSE(failed);
        EXPECT_EQ(output_marker(dest, c.folder), "lama");
        EXPECT_EQ(entries(out.path()), (std::set<std::string>{c.dest}));
        if (c.folder) {
            EXPECT_EQ(entries(dest), (std::set<std::string>{"index.html"}));
        }

        auto done = run(c, job);
        ASSERT_TRUE(done) << done.error().text();
        EXPECT_NE(output_marker(dest, c.folder), "lama");
        EXPECT_EQ(entries(out.path()), (std::set<std::string>{c.dest}));
        fs::remove_all(dest);
    }
}

TEST_F(ExportSafety, ASiteThatFailsToRenderLeavesNoFolderBehind) {
    // The project's own sheet compiles, but its first page cannot be
    // rendered.
    testing::write_file(p.dir().path() / "templates" / "web" / "sheet.html", "<p>{{ \"teks\" | abs }}</p>");
    ExportOptions o;
    o.format = "html";
    o.dest = (out.path() / "baru" / "situs").string();
    JobCtx job = job_ctx_new("Ekspor", 1, std::make_shared<SilentJobSink>());
    auto r = export_execute(p.project(), o, job);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("abs()"), std::string::npos) << r.error().text();
    EXPECT_TRUE(entries(out.path()).empty());
}

// The system call number a process is blocked in, and its first argument,
// as /proc shows them; empty when it runs.
std::string blocked_call(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/syscall", pid));
    std::string number, first;
    in >> number >> first;
    return number + " " + first;
}

// `tanakora ekspor …` whose standard error is a pipe already full, so it
// stops, blocked and for good, at its first progress report: in the middle
// of its export, whatever the speed of the machine.
class StalledExport {
public:
    StalledExport(const fs::path& home, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read_fd_ = fds[0];
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (write(fds[1], block.data(), block.size()) > 0) {
        }
        while (write(fds[1], "x", 1) > 0) {
        }
        fcntl(fds[1], F_SETFL, 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 2);
            dup2(open("/dev/null", O_WRONLY), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            std::vector<char*> argv{const_cast<char*>(tk::testing::tanakora_exe())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(tk::testing::tanakora_exe(), argv.data());
            _exit(127);
        }
        close(fds[1]);
    }
    ~StalledExport() {
        if (pid_ > 0) kill_now();
        close(read_fd_);
    }

    // Waits (without a time limit of its own) until the export is blocked
    // writing its progress; false when it ended instead.
    bool wait_until_stalled() {
        const std::string writing = fmt::format("{} 0x2", SYS_write);
        for (;;) {
            if (blocked_call(pid_) == writing) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void kill_now() {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int read_fd_ = -1;
};

TEST_F(ExportSafety, AnExportKilledWhileItWritesLeavesTheEarlierOutputAndTheNextClearsUp) {
    const std::string project = p.dir().path().string();
    testing::TempDir home;
    // Held here, the project would make the child's first line on its full
    // standard error the warning that another program has it open, before
    // the export begins.
    p.project().presence = ProjectPresence{};
    for (const auto& c : kFormats) {
        SCOPED_TRACE(c.format);
        const fs::path dest = out.path() / c.dest;
        old_output_put(dest, c.folder);
        {
            StalledExport child(home.path(), {"ekspor", project, c.format, dest.string()});
            ASSERT_TRUE(child.wait_until_stalled());
            child.kill_now();
        }
        EXPECT_EQ(output_marker(dest, c.folder), "lama");
        const auto left = entries(out.path());
        // What the killed export was writing is still there under its
        // temporary name, and only there.
        EXPECT_EQ(left.size(), c.temp_before_first ? 2u : 1u);
        for (const auto& name : left) {
            if (name != c.dest) {
                EXPECT_TRUE(name.starts_with(fmt::format(".{}.tk-", c.dest))) << name;
            }
        }

        auto again = testing::run_tanakora(home.path(), {"ekspor", project, c.format, dest.string()});
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_NE(output_marker(dest, c.folder), "lama");
        EXPECT_EQ(entries(out.path()), (std::set<std::string>{c.dest}));
        fs::remove_all(dest);
    }
}

TEST_F(ExportSafety, TheDatabaseCopyClearsWhatAKilledCopyLeft) {
    // A copy killed outright leaves its file and the engine's journal.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    int status = 0;
    waitpid(gone, &status, 0);
    const fs::path dest = out.path() / "salinan.sqlite";
    testing::write_file(dest, "lama");
    for (const char* suffix : {"", "-journal"})
        testing::write_file(out.path() / fmt::format(".salinan.sqlite.tk-{}-0.part{}", gone, suffix), "setengah");
    testing::write_file(out.path() / fmt::format("salinan.sqlite.tanakora-{}.part", gone), "setengah");

    ExportOptions o;
    o.format = "sqlite";
    o.dest = dest.string();
    JobCtx job = job_ctx_new("Ekspor", 1, std::make_shared<SilentJobSink>());
    auto r = export_execute(p.project(), o, job);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(entries(out.path()), (std::set<std::string>{"salinan.sqlite"}));
    EXPECT_TRUE(testing::read_file(dest).starts_with("SQLite format 3"));
}

// A copy that failed in this very process (a full disk: the engine gave up
// with its journal beside the file we then removed) leaves the journal
// under our pid; the next copy clears it all the same, and keeps what a
// copy still under way holds.
TEST_F(ExportSafety, TheDatabaseCopyClearsWhatAFailedCopyOfThisProcessLeft) {
    const fs::path dest = out.path() / "salinan.sqlite";
    const std::string failed = fmt::format(".salinan.sqlite.tk-{}-900.part", ::getpid());
    const std::string running = fmt::format(".salinan.sqlite.tk-{}-901.part", ::getpid());
    for (const std::string& name : {failed + "-journal", failed + "-wal", running, running + "-journal"})
        testing::write_file(out.path() / name, "setengah");

    ExportOptions o;
    o.format = "sqlite";
    o.dest = dest.string();
    JobCtx job = job_ctx_new("Ekspor", 1, std::make_shared<SilentJobSink>());
    auto r = export_execute(p.project(), o, job);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(entries(out.path()), (std::set<std::string>{"salinan.sqlite", running, running + "-journal"}));
}

// Runs `script` as root of a user and mount namespace of its own, where it
// may mount a small tmpfs; false when this system allows none.
bool namespace_run(const std::string& script) {
    auto r = testing::run_process("/usr/bin/unshare", {"-rm", "sh", "-c", script}, "");
    return r.exit_code == 0;
}

TEST_F(ExportSafety, AFullDiskIsSaidInOneSentenceAndLeavesNothingHalfWritten) {
    if (!namespace_run("mount -t tmpfs -o size=64k tk \"$(mktemp -d)\""))
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    const std::string project = p.dir().path().string();
    testing::TempDir home_dir;
    const fs::path home = home_dir.path();
    const fs::path disk = out.path() / "disk";
    fs::create_directories(disk);
    std::vector<FormatCase> cases(std::begin(kFormats), std::end(kFormats));
    cases.push_back({"sqlite", "t.sqlite", false, false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path dest = disk / c.dest;
        const std::string old = c.folder ? fmt::format("mkdir '{0}' && printf lama > '{0}/index.html'", dest.string())
                                         : fmt::format("printf lama > '{}'", dest.string());
        // The disk is filled to its last block after the earlier output is
        // in place; the export then meets ENOSPC on its first write.
        const std::string script = fmt::format(
            "set -e\n"
            "mount -t tmpfs -o size=256k tk '{disk}'\n"
            "{old}\n"
            "head -c 1048576 /dev/zero > '{disk}/.isi' 2>/dev/null || true\n"
            "export HOME='{home}' XDG_DATA_HOME='{home}/data'; unset DISPLAY WAYLAND_DISPLAY\n"
            "set +e\n"
            "'{exe}' ekspor '{project}' {format} '{dest}' > '{home}/out.txt' 2> '{home}/err.txt'\n"
            "echo $? > '{home}/rc'\n"
            "ls -A '{disk}' > '{home}/ls'\n"
            "cat '{marker}' > '{home}/marker'\n",
            fmt::arg("disk", disk.string()), fmt::arg("old", old), fmt::arg("home", home.string()),
            fmt::arg("exe", tk::testing::tanakora_exe()), fmt::arg("project", project), fmt::arg("format", c.format),
            fmt::arg("dest", dest.string()),
            fmt::arg("marker", c.folder ? (dest / "index.html").string() : dest.string()));
        ASSERT_TRUE(namespace_run(script));
        const std::string err = testing::read_file(home / "err.txt");
        EXPECT_NE(testing::read_file(home / "rc"), "0\n") << err;
        const std::string sentence =
            fmt::format("Ruang disk tidak cukup untuk menulis {} sampai selesai; tidak ada yang disimpan di sana",
                        dest.string());
        EXPECT_NE(err.find(sentence), std::string::npos) << err;
        EXPECT_EQ(testing::read_file(home / "ls"), fmt::format(".isi\n{}\n", c.dest));
        EXPECT_EQ(testing::read_file(home / "marker"), "lama");
    }
}

}  // namespace
}  // namespace tk
