/*
 * Runs user_file_read and user_file_check over the same paths with the same cap and expects them
 * to agree: both accept, or both refuse with the same message. The paths are first built in a
 * temporary directory, then a table pairs each with its expected error.
 */
#include "lib/user_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(UserFile, ReadsOnlyRegularFilesUpToTheCap) {
    TempDir dir;
    testing::write_file(dir / "tabel.csv", "istilah;arti\n");
    // Nothing writes to this pipe, so a plain blocking open for reading would wait forever; the
    // refusal has to come without that wait.
    ASSERT_EQ(::mkfifo((dir / "pipa").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // Sparse: one byte past the cap costs no disk.
    testing::write_file(dir / "besar.tif", "");
    ASSERT_EQ(::truncate((dir / "besar.tif").c_str(), (1 << 20) + 1), 0);
    testing::write_file(dir / "pas.tif", "");
    ASSERT_EQ(::truncate((dir / "pas.tif").c_str(), 1 << 20), 0);

    struct Case {
        fs::path file;
        const char* want;  // nullptr: read
    } cases[] = {
        {dir / "tabel.csv", nullptr},
        {dir / "pas.tif", nullptr},
        {dir / "besar.tif", "Berkas terlalu besar (lebih dari 1 MB)"},
        {"/dev/zero", "Bukan berkas biasa"},
        {dir / "pipa", "Bukan berkas biasa"},
        {dir / "folder", "Bukan berkas biasa"},
        {dir / "hilang.csv", "berkas atau folder itu tidak ada: No such file or directory"},
        {fs::path(std::string("/etc/hostname\0x", 15)), "jalur tidak boleh berisi karakter NUL"},
    };
    // The explicit length 15 keeps the NUL in the last path: 13 characters of /etc/hostname, the
    // NUL and the x. Without it the string would end at the NUL.
    for (const auto& c : cases) {
        auto read = user_file_read(c.file, 1 << 20);
        auto check = user_file_check(c.file, 1 << 20);
        if (!c.want) {
            EXPECT_TRUE(read) << c.file << ": " << read.error().text();
            EXPECT_TRUE(check) << c.file;
            continue;
        }
        ASSERT_FALSE(read) << c.file;
        EXPECT_EQ(read.error().text(), c.want) << c.file;
        ASSERT_FALSE(check) << c.file;
        EXPECT_EQ(check.error().text(), c.want) << c.file;
    }
    EXPECT_EQ(user_file_read(dir / "tabel.csv").value(), "istilah;arti\n");
    EXPECT_EQ(user_file_read(dir / "pas.tif", 1 << 20)->size(), size_t{1} << 20);
}

}  // namespace
}  // namespace tk
