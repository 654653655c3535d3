/*
 * Checks which targets opener_check lets through to be opened: web, mail and telephone addresses,
 * existing documents and folders. Programs and other schemes are refused. The file test creates
 * real files in a temporary folder, because the verdict depends on their content and mode as well
 * as their name.
 */
#include "shell/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

using namespace tk;
using tk::testing::TempDir;
using tk::testing::write_file;

// The scheme is matched without regard to case. A scheme with nothing after it and an address
// holding a line break are refused although "https" is allowed.
TEST(Opener, OpensOnlyWebMailAndTelephoneAddresses) {
    struct Case {
        const char* target;
        bool allowed;
    } cases[] = {
        {"https://www.gbif.org/species/5231190", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"mailto:kurator@example.org", true},
        {"tel:+62211234567", true},
        {"ftp://example.org/file", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>1</script>", false},
        {"smb://server/share", false},
        {"vbscript:x", false},
        {"https:", false},
        {"https://example.org/\nx", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto r = opener_check(c.target);
        EXPECT_EQ(r.has_value(), c.allowed) << c.target << (r ? "" : ": " + r.error().text());
        if (r) EXPECT_EQ(r->kind, OpenTarget::Kind::url);
    }
    EXPECT_EQ(opener_check("ftp://example.org").error().text(), "Alamat dengan skema \"ftp\" tidak boleh dibuka");
}

// Each refused file shows one sign of a program: a "#!" first line behind a .txt name, the
// .desktop extension, the ELF signature, or the execute bit. A relative path and a missing file
// are refused too.
TEST(Opener, OpensExistingFilesAndFoldersButNeverPrograms) {
    TempDir dir;
    write_file(dir / "laporan.pdf", "%PDF-1.7");
    write_file(dir / "catatan teks.txt", "halo");
    write_file(dir / "skrip.txt", "#!/bin/sh\nrm -rf ~\n");
    write_file(dir / "peluncur.desktop", "[Desktop Entry]\nExec=xterm\n");
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x7f escape.
    write_file(dir / "program", "\x7f" "ELF....");
    write_file(dir / "izin.dat", "data");
    // Plain data under a harmless name, so the mode alone must cause the refusal.
    chmod((dir / "izin.dat").c_str(), 0755);

    struct Case {
        std::string target;
        bool allowed;
    } cases[] = {
        {(dir / "laporan.pdf").string(), true},
        {(dir / "catatan teks.txt").string(), true},
        {dir.path().string(), true},
        {"file://" + (dir / "laporan.pdf").string(), true},
        {(dir / "skrip.txt").string(), false},
        {(dir / "peluncur.desktop").string(), false},
        {(dir / "program").string(), false},
        {(dir / "izin.dat").string(), false},
        {"file://" + (dir / "program").string(), false},
        {(dir / "tidak-ada.pdf").string(), false},
        {"laporan.pdf", false},
    };
    for (const auto& c : cases) {
        auto r = opener_check(c.target);
        EXPECT_EQ(r.has_value(), c.allowed) << c.target << (r ? "" : ": " + r.error().text());
    }
    auto pdf = opener_check((dir / "catatan teks.txt").string()).value();
    EXPECT_EQ(pdf.kind, OpenTarget::Kind::path);
    // An accepted path is handed on as a file URI, with the space encoded as %20.
    EXPECT_EQ(pdf.uri, "file://" + (dir.path() / "catatan%20teks.txt").string());
    EXPECT_EQ(opener_check((dir / "program").string()).error().text(),
              "Berkas program tidak dibuka: " + (dir / "program").string());
}
