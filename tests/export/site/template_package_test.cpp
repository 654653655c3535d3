// Template packages: export to a .zip with its read-me, install from a .zip
// or a folder (the name, id and overwrite rules, the size and text checks,
// the compile check), copying and deleting user templates.
#include "export/site/template_package.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <zip.h>

#include "export/site/builtin_templates.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using Members = std::vector<std::pair<std::string, std::string>>;

// Packs the members in the order given, keeping slashes and odd names as they are, so a test can
// build packages no export would make. An ASSERT here only leaves this helper, because it returns
// void; the calling test runs on and fails later at its install.
void write_zip(const fs::path& file, const Members& members) {
    int code = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, text] : members) {
        // The last argument 0 leaves the buffer with the caller. libzip keeps only the pointer, so
        // the strings in `members` must stay alive and unchanged until zip_close has read them.
        zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // The data is compressed and written only here, so a full disk or bad path shows up at this
    // step and not at zip_file_add.
    ASSERT_EQ(zip_close(z), 0);
}

// Returns the members in archive order, not sorted, since the export test checks that order. An
// archive that can't be opened gives an empty list.
Members read_zip(const fs::path& file) {
    Members out;
    int code = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        // st.size is the inflated size, so one zip_fread into a string of that length takes in the
        // whole member.
        std::string text(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, i, 0);
        zip_fread(f, text.data(), st.size);
        zip_fclose(f);
        out.emplace_back(st.name, std::move(text));
    }
    // Nothing was changed, so the handle is dropped without libzip trying to write the archive.
    zip_discard(z);
    return out;
}

// Lists the bare names directly inside the folder, sorted because directory_iterator gives no
// fixed order. The error code makes a missing folder look like an empty one.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps the order of templates_list, so the tests that use it check the order of the list as well
// as its contents.
std::vector<std::string> list_ids() {
    std::vector<std::string> out;
    for (const auto& t : templates_list()) out.push_back(t.id);
    return out;
}

// Gives each test its own empty folder of user templates, two levels deep: archives are written
// beside "pengguna" in the temporary folder, installs land inside it. The code under test finds
// the folder through TK_TEMPLATE_DIR, which belongs to the whole process, so these tests can't
// share a process in parallel threads.
class TemplatePackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        users_ = dir_ / "pengguna";
        fs::create_directories(users_);
        // The 1 replaces a value already set in the environment; otherwise the tests would install
        // into and delete from a developer's real template folder.
        setenv("TK_TEMPLATE_DIR", users_.c_str(), 1);
    }
    void TearDown() override { unsetenv("TK_TEMPLATE_DIR"); }
    TempDir dir_;
    fs::path users_;
};

// Follows one template through its whole life, each step working on the result of the one before:
// export of the preset, install of that archive, a copy of the installed template, then deletion
// of both. The user folder must end as empty as it began.
TEST_F(TemplatePackageTest, RoundTripOfModernThroughExportImportCopyAndDelete) {
    const fs::path zip = dir_ / "Template Modern.zip";
    ASSERT_TRUE(template_export("modern", zip));
    const Members m = read_zip(zip);
    std::vector<std::string> order;
    for (const auto& [n, t] : m) order.push_back(n);
    EXPECT_EQ(order, (std::vector<std::string>{"template.json", "base.html", "sheet.html", "index.html",
                                               "glossary.html", "style.css", "BACA-SAYA.txt"}));
    // Compared byte for byte, so the key order, the two-space indent, the unescaped ampersand and
    // the lack of a final newline are all part of the format.
    EXPECT_EQ(m[0].second,
              "{\n  \"nama\": \"Modern\",\n  \"deskripsi\": \"Terang & bersih, galeri di atas teks\",\n"
              "  \"dasar\": \"modern\",\n  \"aksen\": \"#c85a12\",\n  \"versi\": 1\n}");
    EXPECT_EQ(m[5].second, *builtin_template_file("modern", "style.css"));
    EXPECT_EQ(m[6].second, template_readme_text());
    EXPECT_TRUE(m[6].second.starts_with("Paket template Tanakora\n=======================\n\nIsi paket:\n"
                                        "  template.json   nama, deskripsi"));
    EXPECT_TRUE(m[6].second.ends_with("memakai gaya huruf template dasarnya.\n"));

    auto installed = template_package_install(zip, false);
    ASSERT_TRUE(installed) << installed.error().text();
    // The preset already holds the id "modern", so the installed package gets the suffix "-saya"
    // while its displayed name stays "Modern".
    EXPECT_EQ(installed->id, "modern-saya");
    EXPECT_EQ(installed->name, "Modern");
    // The archive had seven members; the count of five leaves out template.json and the read-me,
    // which isn't installed at all.
    EXPECT_EQ(installed->files.size(), 5u);
    EXPECT_EQ(read_file(users_ / "modern-saya" / "sheet.html"), *builtin_template_file("modern", "sheet.html"));
    EXPECT_FALSE(fs::exists(users_ / "modern-saya" / "BACA-SAYA.txt"));

    // The spaces and the tab are trimmed before the name is used: "  Hutan Saya \t" becomes the
    // name "Hutan Saya" and from that the id "hutan-saya".
    auto copy = template_duplicate("modern-saya", "  Hutan Saya \t");
    ASSERT_TRUE(copy) << copy.error().text();
    EXPECT_EQ(copy->id, "hutan-saya");
    EXPECT_EQ(copy->name, "Hutan Saya");
    // The base is inherited from the source's own base. A copy of "modern-saya" is based on
    // "modern", not on the template it was copied from.
    EXPECT_EQ(copy->base, "modern");
    // The presets come first in their own order. The user templates follow by id, so "hutan-saya"
    // stands before "modern-saya" although it was made later.
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"modern", "rimbara", "editorial", "hutan-saya", "modern-saya"}));

    // The same name again collides; a blank one is refused before anything.
    auto again = template_duplicate("modern-saya", "Hutan Saya");
    ASSERT_FALSE(again);
    // A clash is reported as TEMPLATE_ADA: followed by the name, unlike the other messages, which
    // are plain sentences.
    EXPECT_EQ(again.error().text(), "TEMPLATE_ADA:Hutan Saya");
    EXPECT_EQ(template_duplicate("modern", "   ").error().text(), "Nama template wajib diisi");
    EXPECT_EQ(template_duplicate("klasik", "X").error().text(), "Template \"klasik\" tidak ditemukan");

    ASSERT_TRUE(template_delete("hutan-saya"));
    ASSERT_TRUE(template_delete("modern-saya"));
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"modern", "rimbara", "editorial"}));
    EXPECT_TRUE(names_in(users_).empty());
}

// Copies a preset directly, without a package in between. The check on the system's temporary
// folder looks for a prefix with this process's id, so scratch folders of test runs in other
// processes don't disturb it.
TEST_F(TemplatePackageTest, CopyOfEditorialKeepsItsBaseAndFiles) {
    auto copy = template_duplicate("editorial", " Majalah Saya ");
    ASSERT_TRUE(copy) << copy.error().text();
    EXPECT_EQ(copy->id, "majalah-saya");
    EXPECT_EQ(copy->base, "editorial");
    EXPECT_EQ(read_file(users_ / "majalah-saya" / "base.html"), *builtin_template_file("editorial", "base.html"));
    // The scratch folder of the copy is gone.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(fmt::format("tk-template-{}-majalah-saya", getpid())));
}

TEST_F(TemplatePackageTest, SecondImportAsksThenOverwriteReplacesTheWholeFolder) {
    const fs::path first = dir_ / "a.zip";
    const fs::path second = dir_ / "b.zip";
    write_zip(first, {{"template.json", R"({"nama":"Hutan"})"}, {"sheet.html", "<p>lama</p>"}, {"index.html", "i"}});
    // The second package leaves out index.html on purpose: if overwriting merged the two folders
    // instead of replacing one by the other, the old index.html would survive and show it.
    write_zip(second, {{"template.json", R"({"nama":"Hutan"})"}, {"sheet.html", "<p>baru</p>"}});
    ASSERT_TRUE(template_package_install(first, false));

    auto refused = template_package_install(second, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "TEMPLATE_ADA:Hutan");
    // A refusal must come before any file is touched, so the first package's page still has its
    // old text.
    EXPECT_EQ(read_file(users_ / "hutan" / "sheet.html"), "<p>lama</p>");

    auto replaced = template_package_install(second, true);
    ASSERT_TRUE(replaced) << replaced.error().text();
    EXPECT_EQ(replaced->files, (std::vector<std::string>{"sheet.html"}));
    EXPECT_EQ(read_file(users_ / "hutan" / "sheet.html"), "<p>baru</p>");
    EXPECT_FALSE(fs::exists(users_ / "hutan" / "index.html"));
    // Nothing of the swap stays behind.
    EXPECT_EQ(names_in(users_), (std::vector<std::string>{"hutan"}));
}

// Each row gives an archive name, its members and the id and name expected. Without a usable
// "nama" the name comes from the file name, less its extension and each leading "Template ":
// "Template Template Rimba.zip" becomes "Rimba". A "nama" of blanks counts as missing, so x.zip is
// named "x".
TEST_F(TemplatePackageTest, NamesAndIdsOfInstalledPackages) {
    const struct {
        const char* file;
        Members members;
        const char* id;
        const char* name;
    } cases[] = {
        {"Template Hutan.zip", {{"style.css", "a{}"}}, "hutan", "Hutan"},
        {"Template Template Rimba.zip", {{"style.css", "a{}"}}, "rimba", "Rimba"},
        {"paket.zip", {{"template.json", R"({"nama":"Editorial"})"}, {"style.css", "a{}"}}, "editorial-saya", "Editorial"},
        {"x.zip", {{"template.json", R"({"nama":"   "})"}, {"style.css", "a{}"}}, "x", "x"},
        // Files in a sub-folder count; the Mac's resource forks do not.
        {"y.zip",
         {{"hutan/", ""}, {"hutan/sheet.html", "<b>h</b>"}, {"__MACOSX/hutan/._sheet.html", "\xff\xfe"},
          {"hutan/template.json", R"({"nama":"Dari Folder","dasar":"Editorial","versi":7})"}},
         "dari-folder",
         "Dari Folder"},
    };
    // The packages pile up in the same user folder with overwriting off, so a new row needs an id
    // that none of the others has.
    for (const auto& c : cases) {
        const fs::path zip = dir_ / c.file;
        write_zip(zip, c.members);
        auto got = template_package_install(zip, false);
        ASSERT_TRUE(got) << c.file << ": " << got.error().text();
        EXPECT_EQ(got->id, c.id) << c.file;
        EXPECT_EQ(got->name, c.name) << c.file;
        // The last row asks for the base "Editorial" with a capital letter. That doesn't match the
        // id "editorial", so the base falls back to "modern" instead of the package being refused.
        EXPECT_EQ(got->base, "modern") << c.file;
    }
    EXPECT_EQ(read_file(users_ / "dari-folder" / "sheet.html"), "<b>h</b>");
    // Reads the manifest back from disk, where the base has already been replaced by the one in
    // force while the version 7 is kept. A package without a manifest reads back as version 1.
    auto m = template_manifest_read(users_ / "dari-folder");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->dasar, "modern");
    EXPECT_EQ(m->versi, 7u);
    EXPECT_EQ(template_manifest_read(users_ / "hutan")->versi, 1u);
}

TEST_F(TemplatePackageTest, MalformedPackagesAreRefusedAndLeaveNothing) {
    // The byte E9 is é in Latin-1. In UTF-8 it opens a three-byte sequence, which the "<" after it
    // breaks off.
    const std::string latin1 = "<p>Caf\xe9</p>";
    // Only the start of each message is compared, because what follows may be the JSON or template
    // parser's own wording. The template errors name the file and usually the line, counted from
    // 1.
    const struct {
        const char* label;
        Members members;
        const char* starts;
    } cases[] = {
        {"only manifest", {{"template.json", "{}"}},
         "Paket tidak berisi berkas template (base.html, sheet.html, index.html, glossary.html, style.css)"},
        {"bad manifest", {{"template.json", "{\"nama\":"}, {"style.css", ""}}, "template.json tidak valid: "},
        {"manifest key twice", {{"template.json", R"({"nama":"a","nama":"b"})"}, {"style.css", ""}},
         "template.json tidak valid: "},
        {"latin-1", {{"index.html", latin1}}, "index.html bukan teks UTF-8"},
        {"unclosed block", {{"base.html", "<html></html>"}, {"sheet.html", "a\nb\n{% if s %}\nc"}},
         "sheet.html: baris "},
        {"unclosed tag", {{"sheet.html", "{{ s.taxon "}}, "sheet.html: baris 1"},
        {"unknown filter", {{"sheet.html", "a\n{{ s.taxon.family | nosuchfilter }}"}},
         "sheet.html: baris 2: filter \"nosuchfilter\" tidak dikenal"},
        {"unknown test", {{"index.html", "{% if count is nosuchtest %}x{% endif %}"}},
         "index.html: baris 1: uji \"nosuchtest\" tidak dikenal"},
        // What the engine does not build is refused by name, never rendered
        // some other way.
        {"lipsum", {{"sheet.html", "<p>\n{{ lipsum(2) }}</p>"}},
         "sheet.html: baris 2: fungsi \"lipsum\" belum didukung oleh mesin template ini"},
        {"list append", {{"sheet.html", "{% set xs = [] %}\n\n{{ xs.append(1) }}"}},
         "sheet.html: baris 3: metode \"append\" belum didukung oleh mesin template ini"},
        {"unknown method", {{"index.html", "{{ s.taxon.name.frobnicate() }}"}},
         "index.html: baris 1: metode \"frobnicate\" tidak dikenal"},
        // Both used to end the process when a page was rendered.
        {"block inside itself", {{"sheet.html", "{% block a %}{% block a %}{% endblock %}{% endblock %}"}},
         "sheet.html: baris 1: blok \"a\" didefinisikan dua kali"},
        {"8,000 filters", {{"sheet.html", "{{ 'a'" + [] {
             // The chain is 8,000 × 6 = 48,000 bytes, far below the 2 MB a file may have, so the
             // refusal has to come from the depth of the expression and not from the size check.
             std::string chain;
             for (int i = 0; i < 8000; ++i) chain += "|upper";
             return chain;
         }() + " }}"}},
         "sheet.html: baris 1: ekspresi bersarang terlalu dalam"},
    };
    // The same bad.zip is rewritten for each case. The user folder is checked inside the loop, so
    // a leftover is reported under the label of the package that caused it.
    for (const auto& c : cases) {
        const fs::path zip = dir_ / "bad.zip";
        write_zip(zip, c.members);
        auto got = template_package_install(zip, false);
        ASSERT_FALSE(got) << c.label;
        EXPECT_TRUE(got.error().text().starts_with(c.starts)) << c.label << ": " << got.error().text();
        EXPECT_TRUE(names_in(users_).empty()) << c.label;
    }
    // Our own filters and the engine's are known names.
    // A macro of an imported file may have any name.
    write_zip(dir_ / "baik.zip", {{"sheet.html", "{{ s.taxon.rank | rank_label | lower }}{{ x | striptags }}"
                                                 "{{ ', '.join(xs) }}{% import 'base.html' as m %}{{ m.kartu() }}"}});
    EXPECT_TRUE(template_package_install(dir_ / "baik.zip", false));
    // The good package has just been installed; without this clearing the last check for an empty
    // folder would fail.
    fs::remove_all(users_);
    fs::create_directories(users_);
    // Begins with the letters PK, as a real zip does, but has no central directory, so libzip
    // can't open it. Looking at the first two bytes would not be enough to tell.
    write_file(dir_ / "bukan.zip", "PK bukan zip");
    auto not_zip = template_package_install(dir_ / "bukan.zip", false);
    ASSERT_FALSE(not_zip);
    EXPECT_TRUE(not_zip.error().text().starts_with("Berkas bukan paket template (.zip): ")) << not_zip.error().text();
    EXPECT_FALSE(template_package_install(dir_ / "tidak-ada.zip", false));
    EXPECT_TRUE(names_in(users_).empty());
}

// Tries the limit for one file from both sides: exactly kTemplateFileMaxBytes is accepted, one
// byte more is refused. The third package then states a false size, to show that the bytes
// actually inflated are counted.
TEST_F(TemplatePackageTest, SizeCapCountsInflatedBytes) {
    const std::string exact(kTemplateFileMaxBytes, 'a');
    const fs::path ok = dir_ / "pas.zip";
    write_zip(ok, {{"template.json", R"({"nama":"Pas"})"}, {"style.css", exact}});
    auto accepted = template_package_install(ok, false);
    ASSERT_TRUE(accepted) << accepted.error().text();

    const fs::path big = dir_ / "besar.zip";
    write_zip(big, {{"template.json", R"({"nama":"Besar"})"}, {"style.css", exact + "a"}});
    auto refused = template_package_install(big, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "style.css terlalu besar (maks. 2 MB)");

    // A bomb: 64 MB of one byte deflates to little, and its headers claim a
    // size of 10 bytes. Reading stops at the cap whatever the headers say.
    const fs::path bomb = dir_ / "bom.zip";
    // libzip records the true size when it writes, so the archive is first made honestly and its
    // size fields are overwritten afterwards.
    write_zip(bomb, {{"template.json", R"({"nama":"Bom"})"}, {"style.css", std::string(64u << 20, 'a')}});
    std::string bytes = read_file(bomb);
    size_t patched = 0;
    // The member's name stands once in its local header and once in the central directory. Each
    // hit is tried as both kinds of record, and the step of 9 is the length of "style.css".
    for (size_t at = 0; (at = bytes.find("style.css", at)) != std::string::npos; at += 9) {
        // Local header (name at +30) and central record (name at +46).
        for (size_t head : {size_t{30}, size_t{46}}) {
            // Both values are unsigned, so a hit too near the start would wrap round to a huge
            // offset in the subtraction below.
            if (at < head) continue;
            const size_t rec = at - head;
            // The signature decides whether a record really starts there. A name found in the
            // central directory fails the test at distance 30 and passes at 46.
            const bool local = head == 30 && bytes.compare(rec, 4, "PK\x03\x04") == 0;
            const bool central = head == 46 && bytes.compare(rec, 4, "PK\x01\x02") == 0;
            if (!local && !central) continue;
            // The inflated size is a four-byte field, 22 bytes into the local header and 24 bytes
            // into the central record. It is little-endian, so 10 is written as 10, 0, 0, 0.
            const size_t size_at = rec + (local ? 22 : 24);
            bytes[size_at] = 10;
            bytes[size_at + 1] = bytes[size_at + 2] = bytes[size_at + 3] = 0;
            ++patched;
        }
    }
    // One local header and one central record. Any other count would mean the size was not
    // falsified everywhere, and the test below would prove nothing.
    ASSERT_EQ(patched, 2u);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the install opens the file.
    std::ofstream(bomb, std::ios::binary | std::ios::trunc) << bytes;
    auto bombed = template_package_install(bomb, false);
    ASSERT_FALSE(bombed);
    EXPECT_EQ(bombed.error().text(), "style.css terlalu besar (maks. 2 MB)");
    EXPECT_FALSE(fs::exists(users_ / "bom"));
}

// Members of the same name in folder after folder, each within the file
// cap: a few kilobytes of archive that would inflate to many times the
// package's bound are refused once that bound is reached.
TEST_F(TemplatePackageTest, AllMembersTogetherAreBoundedToo) {
    const std::string part(kTemplateFileMaxBytes, 'a');
    Members members = {{"template.json", R"({"nama":"Ulang"})"}};
    // The folders differ because libzip refuses to add a second member under the same name. Ten
    // parts of 2 MB make 20 MB, over the 16 MB bound, though no single part breaks the limit for
    // one file.
    for (int i = 0; i < 10; ++i) members.emplace_back(fmt::format("lapis{}/style.css", i), part);
    const fs::path bomb = dir_ / "ulang.zip";
    write_zip(bomb, members);
    // The archive itself is less than a hundredth of the bound, so the refusal can only come from
    // counting inflated bytes.
    EXPECT_LT(fs::file_size(bomb), kTemplatePackageMaxBytes / 100);
    auto refused = template_package_install(bomb, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Paket template terlalu besar: isinya lebih dari 16 MB setelah diekstrak");
    EXPECT_TRUE(names_in(users_).empty());

    // Every file at its largest still fits.
    members.resize(1);
    // The page is the limit less 16 spaces plus the ten bytes of "<p>isi</p>", so 6 bytes under
    // the limit. Five of them come to about 10 MB, within the package's bound.
    std::string page(kTemplateFileMaxBytes - 16, ' ');
    page.append("<p>isi</p>");
    for (const char* name : {"base.html", "sheet.html", "index.html", "glossary.html", "style.css"})
        members.emplace_back(name, page);
    write_zip(dir_ / "penuh.zip", members);
    auto full = template_package_install(dir_ / "penuh.zip", false);
    EXPECT_TRUE(full) << full.error().text();
}

// Files may grow to `bytes` while it lives; a longer write fails (EFBIG)
// instead of ending the process.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops. By default SIGXFSZ ends the process, and the
    // write would never get to return its error.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        // Only the soft limit is lowered. The hard limit stays, because an ordinary process can't
        // raise it again and the destructor could not restore the old state.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Undoes the steps in reverse: the limit is lifted while the signal is still ignored, and only
    // then does the old handler return.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// The large package is built so that writing stops part-way: its sheet.html is a few bytes, its
// style.css 1,048,576, against a limit of 65,536. Both archives are written before the limit
// applies.
TEST_F(TemplatePackageTest, AWriteFailingHalfWayLeavesNoPartialPackAndKeepsTheOldOne) {
    const fs::path small = dir_ / "kecil.zip";
    const fs::path large = dir_ / "besar.zip";
    write_zip(small, {{"template.json", R"({"nama":"Hutan"})"}, {"sheet.html", "<p>lama</p>"}});
    write_zip(large, {{"template.json", R"({"nama":"Hutan"})"}, {"sheet.html", "<p>baru</p>"},
                      {"style.css", std::string(1u << 20, 'a')}});
    // The round without an installed template must come first, as the second one leaves "hutan" in
    // place. Overwriting is on in both, so the failure comes from the write and not from the name.
    for (bool existing : {false, true}) {
        if (existing) ASSERT_TRUE(template_package_install(small, false));
        Result<TemplateInfo> got;
        {
            // The limit holds for every file the process writes, so it lives for this one call;
            // the result is declared outside the block to be checked after the limit is gone.
            FileSizeLimit limit(64 << 10);
            got = template_package_install(large, true);
        }
        ASSERT_FALSE(got) << existing;
        // The failure names the template's folder, as every folder made
        // under a temporary name is named while it is being made.
        const fs::path shown = users_ / "hutan";
        EXPECT_TRUE(got.error().text().starts_with(fmt::format("Gagal menulis {}: ", shown.string())))
            << got.error().text();
        // No scratch folder stays; the installed template is untouched.
        EXPECT_EQ(names_in(users_), existing ? std::vector<std::string>{"hutan"} : std::vector<std::string>{});
        if (existing) {
            EXPECT_EQ(read_file(users_ / "hutan" / "sheet.html"), "<p>lama</p>");
            // The new style.css must not turn up beside the old page, which would mean that the
            // two versions had been mixed.
            EXPECT_FALSE(fs::exists(users_ / "hutan" / "style.css"));
        }
    }
}

// Members are installed under the last part of their path, with both slash and backslash as
// separators: "a\..\..\style.css" ends up as style.css. The member "../x" is dropped, since "x" is
// not a template file name.
TEST_F(TemplatePackageTest, MemberPathsNeverLeaveThePack) {
    const fs::path zip = dir_ / "jalan.zip";
    write_zip(zip, {{"template.json", R"({"nama":"Jalan"})"},
                    {"../x", "keluar"},
                    {"../../sheet.html", "<p>dalam</p>"},
                    {"a\\..\\..\\style.css", "b{}"},
                    {"/etc/base.html", "<i>b</i>"}});
    auto got = template_package_install(zip, false);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(names_in(users_ / "jalan"),
              (std::vector<std::string>{"base.html", "sheet.html", "style.css", "template.json"}));
    EXPECT_EQ(read_file(users_ / "jalan" / "sheet.html"), "<p>dalam</p>");
    EXPECT_EQ(names_in(users_), (std::vector<std::string>{"jalan"}));
    // Looks one level above the user folder too, where a path with ".." would have left its file.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"jalan.zip", "pengguna"}));
}

// A folder is treated more mildly than an archive: the Latin-1 index.html is left out and the rest
// installed, while the same fault in a .zip refuses the whole package. The name comes from the
// folder, again without "Template ".
TEST_F(TemplatePackageTest, FolderInstallSkipsUnreadableFiles) {
    const fs::path src = dir_ / "Template Kebun";
    write_file(src / "sheet.html", "<p>kebun</p>");
    write_file(src / "index.html", "Caf\xe9");
    write_file(src / "catatan.txt", "abaikan");
    auto got = template_package_install(src, false);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->id, "kebun");
    EXPECT_EQ(got->files, (std::vector<std::string>{"sheet.html"}));
}

// Two things in the user folder are not templates: "rusak", a folder with a page but no
// template.json, and "plain", which is a file. Both must be reported as not found and left on
// disk.
TEST_F(TemplatePackageTest, DeleteRefusesAnythingButALoadableUserTemplate) {
    write_file(users_ / "rusak" / "sheet.html", "x");
    write_file(users_ / "plain", "{}");
    struct Case {
        const char* id;
        const char* why;
    };
    // "klasik" counts as built in here, although copying or exporting it says it doesn't exist.
    // Joined to the user folder's path, "../pengguna" and the empty id would both name that folder
    // itself, so accepting either would delete all user templates.
    for (const auto& c : std::vector<Case>{{"modern", "Template bawaan tidak bisa dihapus"},
                                           {"klasik", "Template bawaan tidak bisa dihapus"},
                                           {"rusak", "Template \"rusak\" tidak ditemukan"},
                                           {"plain", "Template \"plain\" tidak ditemukan"},
                                           {"tidak-ada", "Template \"tidak-ada\" tidak ditemukan"},
                                           {"../pengguna", "Template \"../pengguna\" tidak ditemukan"},
                                           {"", "Template \"\" tidak ditemukan"}}) {
        auto got = template_delete(c.id);
        ASSERT_FALSE(got) << c.id;
        EXPECT_EQ(got.error().text(), c.why) << c.id;
    }
    EXPECT_TRUE(fs::exists(users_ / "rusak" / "sheet.html"));
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"modern", "rimbara", "editorial"}));
}

TEST_F(TemplatePackageTest, ExportFailures) {
    auto missing = template_export("klasik", dir_ / "k.zip");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Template \"klasik\" tidak ditemukan");
    // The parent folder doesn't exist and export doesn't create it. The message joins the path, an
    // Indonesian explanation and the system's own text.
    const fs::path dest = dir_ / "tidak-ada" / "m.zip";
    auto unwritable = template_export("modern", dest);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().text(),
              "Gagal menulis " + dest.string() + ": berkas atau folder itu tidak ada: No such file or directory");
}

// Stands outside the fixture because it needs a user folder that doesn't exist. That is no error:
// the list simply holds the presets alone.
TEST(TemplateListTest, MissingUserFolderGivesThePresets) {
    setenv("TK_TEMPLATE_DIR", "/nonexistent/tk-templates", 1);
    EXPECT_EQ(list_ids(), (std::vector<std::string>{"modern", "rimbara", "editorial"}));
    unsetenv("TK_TEMPLATE_DIR");
}

}  // namespace
}  // namespace tk
