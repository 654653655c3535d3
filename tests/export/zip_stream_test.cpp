#include "export/zip_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/zip_archive.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// Bytes no deflate can shrink, so the member grows past every buffer of
// the writer with its compressed form too.
std::string noise(size_t n, uint64_t seed) {
    std::string out(n, '\0');
    for (auto& c : out) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        c = static_cast<char>(seed);
    }
    return out;
}

struct Written {
    std::string name;
    std::string bytes;
};

class ZipStream : public ::testing::Test {
protected:
    // The archive at `zip_`, its descriptor closed once the writer is done.
    template <class Fill>
    Status write(Fill fill) {
        const int fd = ::open(zip_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        Status done;
        {
            ZipStreamWriter w(fd, zip_);
            done = fill(w);
            if (done) done = w.finish();
        }
        ::close(fd);
        return done;
    }

    // What python's zipfile reads of every member, compared there with the
    // bytes the test kept beside the archive; "ok" when all match.
    std::string python_check(const std::vector<Written>& members) {
        std::string names;
        for (size_t i = 0; i < members.size(); ++i) {
            testing::write_file(dir_ / fmt::format("want-{}", i), members[i].bytes);
            names += members[i].name + "\n";
        }
        testing::write_file(dir_ / "names.txt", names);
        const std::string script =
            "import sys, zipfile, os\n"
            "d = sys.argv[1]\n"
            "names = open(os.path.join(d, 'names.txt'), encoding='utf-8').read().split('\\n')[:-1]\n"
            "with zipfile.ZipFile(os.path.join(d, 'arsip.zip')) as z:\n"
            "    assert z.testzip() is None, 'crc'\n"
            "    assert z.namelist() == names, z.namelist()\n"
            "    for i, n in enumerate(names):\n"
            "        want = open(os.path.join(d, 'want-%d' % i), 'rb').read()\n"
            "        assert z.read(n) == want, n\n"
            "        assert z.getinfo(n).compress_type == zipfile.ZIP_DEFLATED, n\n"
            "print('ok', end='')\n";
        testing::write_file(dir_ / "check.py", script);
        auto py = testing::run_process("/usr/bin/python3", {(dir_ / "check.py").string(), dir_.path().string()}, "");
        return py.exit_code == 0 ? py.out : "python: " + py.out;
    }

    testing::TempDir dir_;
    fs::path zip_ = dir_ / "arsip.zip";
};

// Members of every shape the archive export writes: empty, streamed in many
// pieces past the writer's buffers (so its header is mended after it went to
// disk), whole from memory, copied from a file, a name outside ASCII.
TEST_F(ZipStream, EveryReaderTakesTheMembersBackByteForByte) {
    std::string rows;
    for (int i = 0; rows.size() < (3u << 20); ++i)
        rows += fmt::format("{}\tGenus{} epithet{}\tdaun lebat\n", i, i % 97, i);
    const std::string picture = noise(700'000, 7);
    testing::write_file(dir_ / "foto.jpg", picture);
    const std::vector<Written> members = {{"media/foto-é.jpg", picture},
                                          {"kosong.txt", ""},
                                          {"taxon.txt", rows + noise(400'000, 3)},
                                          {"meta.xml", "<archive/>\n"}};
    ASSERT_TRUE(write([&](ZipStreamWriter& w) -> Status {
        TK_ASSIGN(bool stored, w.add_file(members[0].name, dir_ / "foto.jpg"));
        EXPECT_TRUE(stored);
        TK_TRY(w.begin(members[1].name));
        TK_TRY(w.end());
        TK_TRY(w.begin(members[2].name));
        std::string_view rest = members[2].bytes;
        while (!rest.empty()) {
            const size_t part = std::min<size_t>(rest.size(), 5000);
            TK_TRY(w.write(rest.substr(0, part)));
            rest.remove_prefix(part);
        }
        TK_TRY(w.end());
        return w.add(members[3].name, members[3].bytes);
    }));

    auto z = ZipArchive::open(zip_.string());
    ASSERT_TRUE(z) << z.error().text();
    std::vector<std::string> names;
    for (const auto& m : members) names.push_back(m.name);
    EXPECT_EQ(z->names(), names);
    for (const auto& m : members) {
        auto got = z->read(m.name);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_TRUE(*got == m.bytes) << m.name;
    }
    if (fs::exists("/usr/bin/python3")) EXPECT_EQ(python_check(members), "ok");
    if (fs::exists("/usr/bin/unzip")) {
        auto unzip = testing::run_process("/usr/bin/unzip", {"-tq", zip_.string()}, "");
        EXPECT_EQ(unzip.exit_code, 0) << unzip.out;
    }
}

// Past 65,535 members the count no longer fits the classic end record: a
// photo-rich project reaches that.
TEST_F(ZipStream, MoreMembersThanTheClassicDirectoryCountsStillRead) {
    constexpr size_t kMembers = 65'600;
    ASSERT_TRUE(write([&](ZipStreamWriter& w) -> Status {
        for (size_t i = 0; i < kMembers; ++i) TK_TRY(w.add(fmt::format("media/{}.jpg", i), fmt::format("{}", i)));
        return {};
    }));
    auto z = ZipArchive::open(zip_.string());
    ASSERT_TRUE(z) << z.error().text();
    const auto names = z->names();
    ASSERT_EQ(names.size(), kMembers);
    EXPECT_EQ(names.back(), fmt::format("media/{}.jpg", kMembers - 1));
    EXPECT_EQ(*z->read(names.back()), fmt::format("{}", kMembers - 1));
    if (fs::exists("/usr/bin/python3")) {
        auto py = testing::run_process("/usr/bin/python3",
                                       {"-c",
                                        "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                        "print(len(z.namelist()), z.read(z.namelist()[-1]).decode(), end='')",
                                        zip_.string()},
                                       "");
        EXPECT_EQ(py.out, fmt::format("{} {}", kMembers, kMembers - 1));
    }
}

TEST_F(ZipStream, RefusalsSayWhichMemberOrFile) {
    // A second member of one name would hide the first from most readers.
    auto twice = write([&](ZipStreamWriter& w) -> Status {
        TK_TRY(w.add("taxon.txt", "a"));
        return w.add("taxon.txt", "b");
    });
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(),
              "Bagian \"taxon.txt\" tidak bisa ditambahkan ke arsip: nama itu sudah ada di arsip");

    // A file that is gone, or is a folder, is no member and no failure.
    ASSERT_TRUE(write([&](ZipStreamWriter& w) -> Status {
        TK_ASSIGN(bool gone, w.add_file("media/hilang.jpg", dir_ / "hilang.jpg"));
        EXPECT_FALSE(gone);
        TK_ASSIGN(bool folder, w.add_file("media/folder", dir_.path()));
        EXPECT_FALSE(folder);
        return {};
    }));
    auto z = ZipArchive::open(zip_.string());
    ASSERT_TRUE(z) << z.error().text();
    EXPECT_TRUE(z->names().empty());

    // A full disk is told under the destination's name.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    Status on_full;
    {
        ZipStreamWriter w(full, dir_ / "penuh.zip");
        on_full = w.add("taxon.txt", noise(1 << 20, 5));
        if (on_full) on_full = w.finish();
    }
    ::close(full);
    ASSERT_FALSE(on_full);
    EXPECT_NE(on_full.error().text().find((dir_ / "penuh.zip").string()), std::string::npos) << on_full.error().text();
}

}  // namespace
}  // namespace tk
