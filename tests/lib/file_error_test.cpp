/*
 * Pins the sentences built for failed file operations, both from a plain errno value and from a
 * std::error_code. A full sentence names the action and path, then a reason in words if there is
 * one, then the system's text. The reason can also be had without action and path.
 */
#include "lib/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

TEST(FileFailure, NamesTheActionAndThePathAndKeepsTheSystemsText) {
    struct Case {
        FileAction action;
        int err;
        std::string want;
    };
    const Case cases[] = {
        {FileAction::read, ENOENT, "Gagal membaca /data/jenis.csv: berkas atau folder itu tidak ada: "},
        {FileAction::write, EISDIR, "Gagal menulis /data/jenis.csv: itu folder, bukan berkas: "},
        {FileAction::create_folder, ENOTDIR,
         "Gagal membuat folder /data/jenis.csv: salah satu bagian jalurnya bukan folder: "},
        {FileAction::write, ENOSPC, "Gagal menulis /data/jenis.csv: disk penuh; kosongkan sebagian ruang lalu coba lagi: "},
        {FileAction::remove, EACCES, "Gagal menghapus /data/jenis.csv: tidak ada izin untuk itu: "},
        // A reason without words of its own keeps the system's text alone.
        {FileAction::open, EPROTO, "Gagal membuka /data/jenis.csv: "},
    };
    // The system's wording is fetched at run time, because strerror's text differs between C
    // libraries and a literal would tie the test to one.
    for (const auto& c : cases)
        EXPECT_EQ(file_failure(c.action, "/data/jenis.csv", c.err).text(), c.want + std::strerror(c.err)) << c.want;
}

TEST(FileFailure, TheReasonAloneForCallersThatNameTheFile) {
    EXPECT_EQ(file_reason(EISDIR).text(), std::string("itu folder, bukan berkas: ") + std::strerror(EISDIR));
    EXPECT_EQ(file_reason(EPROTO).text(), std::strerror(EPROTO));
}

TEST(FileFailure, ReadsTheFilesystemLibrarysErrorCodes) {
    testing::TempDir dir;
    std::ofstream(dir / "berkas").put('x');
    std::error_code ec;
    // The parent is a regular file, so this fails with ENOTDIR whatever rights the user has.
    fs::create_directories(dir / "berkas" / "sub", ec);
    ASSERT_TRUE(ec);
    EXPECT_EQ(file_failure(FileAction::create_folder, dir / "berkas" / "sub", ec).text(),
              "Gagal membuat folder " + (dir / "berkas" / "sub").string() +
                  ": salah satu bagian jalurnya bukan folder: " + std::strerror(ENOTDIR));
}

}  // namespace
}  // namespace tk
