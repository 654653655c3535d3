// The PDF export through the real typesetting process, and the DOCX file
// through the outside readers a user has (python-docx, LibreOffice). These
// tests skip with a message when a tool is not installed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include "db/project_create.h"
#include "export/export_dispatch.h"
#include "export/pdf_export.h"
#include "app/sample_project.h"
#include "media/media_import.h"
#include "repo/media_link_rows.h"
#include "support/build_paths.h"
#include "support/export_fixture.h"
#include "support/media_files.h"
#include "support/process.h"

namespace tk {
namespace {

using testing::TestProject;

// Asks the shell through `command -v`, so a tool counts as present when the PATH of this process
// finds it. The name goes into the command unquoted and has to be a plain word.
bool have(const char* tool) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0;
}

// Collects what the command writes to standard output; error output is included when the command
// itself redirects it. The exit status is dropped and a failed popen gives an empty string, so a
// caller notices a failing tool by the text it misses.
std::string run_out(const std::string& cmd) {
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
    return out;
}

// Needs both the node program and the installed packages in the typesetter's folder; tests that
// set real pages skip when either is absent.
bool engine_present() {
    return have("node") && std::filesystem::exists(typst_tool_dir() / "node_modules");
}

// Results worth looking at after a run are copied here, into the build tree, because the tests
// themselves write to temporary folders.
const std::filesystem::path kArtefacts = tk::testing::binary_dir() / "artefacts";

class PdfExport : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the tests of this fixture
        // need no check of their own for the engine.
        if (!engine_present()) GTEST_SKIP() << "Node or tools/typst/node_modules missing: run scripts/setup.sh";
    }
    // Takes the options by value: the format and the default destination set here do not reach the
    // caller's copy. A test that exports twice with the same options therefore changes `dest`
    // itself, or the second file replaces the first.
    Result<OrderedJson> run(ExportOptions o) {
        o.format = "pdf";
        if (o.dest.empty()) o.dest = (out / "t.pdf").string();
        return export_execute(p.project(), o, job);
    }
    // Looks for the "pdf-" prefix and not for one exact name, so a folder left by any loan is
    // caught. With the error_code overload a missing cache folder yields an empty listing, which
    // counts as no work folder.
    bool no_work_folder() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(p.project().path / "cache", ec))
            if (e.path().filename().string().starts_with("pdf-")) return false;
        return true;
    }
    TestProject p;
    testing::TempDir out;
    // One job serves every export of a test. Its cancel flag is not reset between exports, so an
    // export that follows a cancelled one in the same test would see the flag still set.
    JobCtx job = job_ctx_new("Ekspor PDF", 1, std::make_shared<SilentJobSink>());
};

TEST_F(PdfExport, SampleProjectBookEmbedsItsFontsAndRenders) {
    // The sample needs a project made the way the program makes one.
    testing::TempDir made_dir;
    auto made = project_folder_create(made_dir.path() / "Contoh", "Contoh");
    ASSERT_TRUE(made) << made.error().text();
    auto filled = project_sample_fill(made->connection);
    ASSERT_TRUE(filled) << filled.error().text();
    ExportOptions o;
    o.format = "pdf";
    o.dest = (out / "t.pdf").string();
    // The quotes and the tab check that a title holding characters with a meaning in markup
    // strings still gets through the typesetting.
    o.title = "Contoh \"Flora\"\tSumatra";
    o.subtitle = "Buku uji";
    auto r = export_execute(*made, o, job);
    ASSERT_TRUE(r) << r.error().text();
    std::error_code ec;
    // The same check as no_work_folder(), written out because this export runs on `made` and not
    // on the fixture's project.
    for (const auto& e : std::filesystem::directory_iterator(made->path / "cache", ec))
        EXPECT_FALSE(e.path().filename().string().starts_with("pdf-")) << e.path();
    std::filesystem::create_directories(kArtefacts);
    // Copied before the poppler check, so the book can be looked at even where the rest of the
    // test is skipped.
    std::filesystem::copy_file(out / "t.pdf", kArtefacts / "pdf-book.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    if (!have("pdffonts") || !have("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
    const std::string fonts = run_out("pdffonts " + (out / "t.pdf").string());
    // name, type, encoding, then the "emb" column of every font row.
    size_t rows = 0;
    std::istringstream lines(fonts);
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i) {
        // The first two lines of pdffonts are the column titles and a ruler; font rows start at
        // index 2.
        if (i < 2 || line.empty()) continue;
        ++rows;
        EXPECT_NE(line.find(" yes "), std::string::npos) << line;
    }
    // Without this, empty output from pdffonts would pass, since the loop would have had no row to
    // check.
    EXPECT_GT(rows, 0u) << fonts;
    const auto prefix = (kArtefacts / "pdf-book").string();
    // Renders at most the first three pages at a low resolution. The exit status is the check; the
    // page images stay beside the copied book for viewing.
    EXPECT_EQ(std::system(fmt::format("pdftoppm -r 60 -png -f 1 -l 3 '{}' '{}'", (out / "t.pdf").string(), prefix).c_str()),
              0);
}

// Vernacular names in the local scripts and emoji are set in faces that
// hold them, embedded, and read back as the same text.
TEST_F(PdfExport, EveryScriptOfTheDataIsSetAndReadBack) {
    testing::export_fixture_fill(p);
    testing::export_fixture_scripts(p);
    ExportOptions o;
    o.single = true;
    o.query.ids = std::vector<int64_t>{2};
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    if (!have("pdffonts") || !have("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
    const std::string fonts = run_out("pdffonts " + (out / "t.pdf").string());
    // Searched as part of the listing, because an embedded subset carries a letter prefix before
    // the face name, as in "ABCDEF+NotoSansJavanese".
    for (const char* face : {"NotoSansJavanese", "NotoSansBalinese", "NotoSansSundanese", "NotoSansBuginese"})
        EXPECT_NE(fonts.find(face), std::string::npos) << face << "\n" << fonts;
    // Colour emoji are drawn as pictures in a font of their own.
    EXPECT_NE(fonts.find("Type 3"), std::string::npos) << fonts;
    // The closing "-" sends the text to standard output, where run_out can take it, and UTF-8 is
    // asked for so that the bytes compare directly with the names in the source.
    const std::string text = run_out("pdftotext -enc UTF-8 " + (out / "t.pdf").string() + " -");
    for (const char* name : testing::kScriptNames)
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
    // A glyph drawn as a picture has no readable text by itself; finding the emoji here shows that
    // the PDF still maps it back to its character.
    EXPECT_NE(text.find("\U0001F33A"), std::string::npos);
    EXPECT_NE(text.find("tingkat 10"), std::string::npos);
}

TEST_F(PdfExport, LayoutsAndTheirFailures) {
    testing::export_fixture_fill(p);
    ExportOptions single;
    single.single = true;
    // With `single` set, `dest` names the file itself even though `combine` is off, as the check
    // for a regular file below shows.
    single.combine = false;
    auto s = run(single);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ((*s)["count"], 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "t.pdf"));

    ExportOptions per;
    per.combine = false;
    // The same taxon twice makes two files with the same base name. The second must get a suffix
    // and not overwrite the first: ids {2, 2} give rafflesia_arnoldii.pdf and
    // rafflesia_arnoldii_2.pdf.
    per.query.ids = std::vector<int64_t>{2, 2};
    // For one PDF per taxon the destination is a folder, and the export makes it.
    per.dest = (out / "per").string();
    auto pr = run(per);
    ASSERT_TRUE(pr) << pr.error().text();
    EXPECT_TRUE(std::filesystem::exists(out / "per" / "rafflesia_arnoldii.pdf"));
    EXPECT_TRUE(std::filesystem::exists(out / "per" / "rafflesia_arnoldii_2.pdf"));

    ExportOptions bad;
    // A bad colour is not stopped before the typesetting, so it serves to bring out a real error
    // of the typesetter and show how the export words it.
    bad.accent = "#zzzzzz";
    bad.dest = (out / "bad.pdf").string();
    auto b = run(bad);
    ASSERT_FALSE(b);
    // The user reads what could not be set and the typesetter's reason,
    // never the name of its work file.
    EXPECT_TRUE(b.error().text().starts_with("Gagal menyusun PDF: pengaturan dokumen")) << b.error().text();
    EXPECT_NE(b.error().text().find(": error: color string contains non-hexadecimal letters"), std::string::npos)
        << b.error().text();
    EXPECT_EQ(b.error().text().find("main.typ"), std::string::npos) << b.error().text();
    EXPECT_EQ(b.error().text().find("cache"), std::string::npos) << b.error().text();
    EXPECT_FALSE(std::filesystem::exists(out / "bad.pdf"));
    EXPECT_TRUE(no_work_folder());

    ExportOptions empty;
    empty.single = true;
    // A search that matches no taxon must end in an error and not in an empty PDF.
    empty.query.text = "tidak-ada-nama-ini";
    auto e = run(empty);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "Tidak ada entitas untuk diekspor");
    EXPECT_TRUE(no_work_folder());
}

// The pictures of every kind the media library takes, large and small, on
// one taxon page; and one library file that is broken.
struct PictureCase {
    const char* file;
    int w, h;
    // Width and height the picture must have inside the PDF, after any scaling down.
    std::pair<int, int> embedded;
};
// The longer side is brought down to 1400 and the other follows in proportion: 2000x1500 is scaled
// by 0.7 to 1400x1050, and 3000x1000 gives 1400x466.7, rounded to 467. Smaller pictures are not
// enlarged. A GIF keeps its size even above the limit, so 1600x1200 stays as it is. A change to
// the limit has to be carried into this table.
const PictureCase kPictures[] = {
    {"kecil.jpg", 300, 200, {300, 200}},    {"besar.jpg", 2000, 1500, {1400, 1050}},
    {"kecil.png", 120, 80, {120, 80}},      {"besar.png", 1800, 900, {1400, 700}},
    {"daun.webp", 640, 480, {640, 480}},    {"besar.webp", 1600, 1600, {1400, 1400}},
    {"kecil.gif", 40, 30, {40, 30}},        {"besar.gif", 1600, 1200, {1600, 1200}},
    {"pindai.tif", 500, 700, {500, 700}},   {"pindai-besar.tiff", 3000, 1000, {1400, 467}},
};

// Returns void because the ASSERT macros need it. A failed one leaves this helper but not the test
// that called it, so the caller has to look at HasFatalFailure() before going on.
void pictures_fill(TestProject& p) {
    p.exec("INSERT INTO taxon(id, rank, scientific_name, family) VALUES (1, 'species', 'Nepenthes rafflesiana', "
           "'Nepenthaceae')");
    testing::TempDir src;
    uint8_t seed = 1;
    for (const auto& c : kPictures) {
        testing::make_picture(src / c.file, c.w, c.h, seed++);
        auto m = media_file_import(p.conn(), p.project().path, src / c.file, std::nullopt);
        ASSERT_TRUE(m) << c.file << ": " << m.error().text();
        ASSERT_TRUE(media_link_add(p.conn(), m->id, 1, std::nullopt, std::nullopt));
    }
    // A file that went bad in the library after it was added.
    std::filesystem::create_directories(p.project().path / "media" / "zz");
    // The row is inserted by hand because the content is plain text under a .png name and must be
    // in the library without passing the import. The fixed id 50 and the original name are what
    // the warnings are compared with later.
    testing::write_file(p.project().path / "media" / "zz" / "rusak.png", "bukan lagi gambar");
    p.exec("INSERT INTO media(id, file_path, original_name, media_type, mime) VALUES (50, 'zz/rusak.png', "
           "'rusak.png', 'image', 'image/png')");
    p.exec("INSERT INTO media_link(media_id, taxon_id, sort_order) VALUES (50, 1, 99)");
}

// (width, height) of every picture in the PDF, read back by poppler.
std::multiset<std::pair<int, int>> embedded_pictures(const std::filesystem::path& pdf) {
    std::multiset<std::pair<int, int>> out;
    std::istringstream lines(run_out("pdfimages -list '" + pdf.string() + "'"));
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i) {
        // pdfimages prints a title line and a ruler before its rows.
        if (i < 2) continue;
        std::istringstream cols(line);
        std::string page, num, type, enc, skip;
        int w = 0, h = 0;
        // The three skipped columns are colour space, components and bits per component; the
        // encoding comes right after them.
        cols >> page >> num >> type >> w >> h >> skip >> skip >> skip >> enc;
        // Masks are listed as rows of their own with another type and are not counted as pictures.
        // The encoding check below still covers them, so a picture embedded with a soft mask in
        // another encoding fails the test.
        if (type == "image") out.insert({w, h});
        EXPECT_EQ(enc, "jpeg") << line;
    }
    return out;
}

TEST_F(PdfExport, EveryPictureKindReachesTheBookThePageAndTheCommandLine) {
    if (!have("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
    pictures_fill(p);
    // pictures_fill may have stopped halfway; the expected sizes would then compare against an
    // incomplete library.
    if (HasFatalFailure()) return;
    std::multiset<std::pair<int, int>> want;
    for (const auto& c : kPictures) want.insert(c.embedded);
    // Expects exactly one warning, for the broken file, which also shows that the ten sound
    // pictures raised none. The early return avoids reading a key that is not there, and a failed
    // ASSERT leaves just this lambda, so the checks after the call still run.
    auto left_out = [](const OrderedJson& result) {
        EXPECT_TRUE(result.contains("warnings")) << result.dump();
        if (!result.contains("warnings")) return;
        ASSERT_EQ(result["warnings"].size(), 1u) << result.dump();
        const std::string w = result["warnings"][0].get<std::string>();
        EXPECT_TRUE(w.starts_with("Gambar rusak.png (media 50) tidak dimuat di PDF: ")) << w;
    };

    ExportOptions book;
    book.dest = (out / "buku.pdf").string();
    auto b = run(book);
    ASSERT_TRUE(b) << b.error().text();
    // The count is of taxa, not of pictures: all of them hang on the one taxon.
    EXPECT_EQ((*b)["count"], 1);
    left_out(*b);
    EXPECT_EQ(embedded_pictures(out / "buku.pdf"), want);

    ExportOptions single;
    single.single = true;
    single.dest = (out / "halaman.pdf").string();
    auto s = run(single);
    ASSERT_TRUE(s) << s.error().text();
    left_out(*s);
    EXPECT_EQ(embedded_pictures(out / "halaman.pdf"), want);
    EXPECT_TRUE(no_work_folder());

    const auto cli_dest = out / "baris-perintah.pdf";
    // The program gets a home folder of its own inside the temporary folder, apart from the one of
    // the user who runs the tests.
    std::filesystem::create_directories(out / "home");
    auto cli = testing::run_tanakora(out / "home", {"ekspor", p.project().path.string(), "pdf", cli_dest.string()});
    ASSERT_EQ(cli.code, 0) << cli.err;
    // A picture left out is reported on standard output while the exit code stays 0, because the
    // PDF was made.
    EXPECT_NE(cli.out.find("rusak.png (media 50)"), std::string::npos) << cli.out;
    EXPECT_EQ(embedded_pictures(cli_dest), want);
}

TEST_F(PdfExport, APictureTheTypesetterCannotReadIsLeftOutAndNamed) {
    testing::export_fixture_fill(p);
    // The prepared file of media 1 is taken as it lies in the work folder
    // (the kept typesetter's, which no other export holds now).
    const auto work = p.project().path / "cache" / fmt::format("pdf-{}", ::getpid());
    std::filesystem::create_directories(work);
    // The bytes begin with the JPEG signature FF D8 FF, so a look at the start of the file accepts
    // it, and the text after them cannot be decoded. The failure thus comes from the typesetter
    // and not from the preparation of the pictures.
    testing::write_file(work / "1.jpg", std::string("\xFF\xD8\xFF\xE0 tidak lebih dari ini", 24));
    ExportOptions o;
    o.query.ids = std::vector<int64_t>{2};
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_TRUE(r->contains("warnings")) << r->dump();
    const std::string w = (*r)["warnings"][0].get<std::string>();
    EXPECT_TRUE(w.starts_with("Gambar raff.jpg (media 1) tidak dimuat di PDF: penyusun PDF tidak bisa membacanya: "))
        << w;
    // One unreadable picture must cost just that picture: the export drops it, reports it and
    // still delivers the book.
    EXPECT_TRUE(std::filesystem::exists(out / "t.pdf"));
    EXPECT_TRUE(no_work_folder());
}

// A typesetter that takes the request and never answers, like a book of
// thousands of pages: it writes its process id to $TK_FAKE_TYPST_MARK on
// start and touches "{mark}.asked" once the source has arrived.
constexpr const char* kSilentTypesetter = R"(import fs from 'node:fs';
const mark = process.env.TK_FAKE_TYPST_MARK;
fs.writeFileSync(mark, String(process.pid));
process.stdin.on('data', () => fs.writeFileSync(mark + '.asked', ''));
setTimeout(() => process.exit(0), 120000);
)";

// Sets variables for the whole process, so that child processes started during its lifetime
// inherit them, and unsets them when it goes out of scope. They are absent afterwards whatever
// they held before.
class ScopedEnv {
public:
    explicit ScopedEnv(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {
        for (const auto& [k, v] : vars_) ::setenv(k.c_str(), v.c_str(), 1);
    }
    ~ScopedEnv() {
        for (const auto& [k, v] : vars_) ::unsetenv(k.c_str());
    }

private:
    std::map<std::string, std::string> vars_;
};

TEST_F(PdfExport, CancelDuringTypesettingEndsTheProcessAndWritesNothing) {
    testing::export_fixture_fill(p);
    testing::TempDir fake;
    std::filesystem::create_directories(fake / "node_modules");
    testing::write_file(fake / "typst_serve.mjs", kSilentTypesetter);
    const auto mark = fake / "mark";
    // Set before the thread below starts and unset after it has been joined, since changing the
    // environment while another thread may read it is not safe.
    ScopedEnv env({{"TK_TYPST_DIR", fake.path().string()}, {"TK_FAKE_TYPST_MARK", mark.string()}});
    // The user presses cancel once the typesetter is at work.
    std::atomic<bool> over{false};
    // Waits for the ".asked" file and not for the mark, so the cancel falls after the source has
    // arrived and while the export waits for the answer. `over` ends the wait when the export
    // returns early; without it join() would hang on a file that never comes.
    std::thread user([&] {
        while (!over && !std::filesystem::exists(mark.string() + ".asked"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        job.cancel->store(true);
    });
    ExportOptions o;
    o.dest = (out / "batal.pdf").string();
    auto r = run(o);
    over = true;
    user.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_FALSE(std::filesystem::exists(out / "batal.pdf"));
    EXPECT_TRUE(no_work_folder());
    // The fake typesetter wrote its own process id into the mark file when it started.
    const pid_t pid = pid_t(std::stol(testing::read_file(mark)));
    // Signal 0 delivers nothing and just asks whether the process exists. A child that has ended
    // but was not waited for still counts as existing, so ESRCH shows that the export both stopped
    // the process and reaped it.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The typesetting process starts ahead of the first export and stays
// between the exports of a run, in a work folder each export removes when
// it ends: the next export is set by the same process, an export while it is lent gets one of its own, and one
// that died between exports is started again by the next export.
TEST_F(PdfExport, TheTypesetterIsKeptBetweenExportsAndStartedAgainWhenItDied) {
    testing::export_fixture_fill(p);
    const auto cache = p.project().path / "cache";
    // Borrows the kept engine for a moment and gives it back when the lambda returns. The loan
    // must not outlive the call, or the next export would find the engine lent and use another
    // one.
    auto kept_pid = [&] {
        TypstEngineLoan loan(cache, 9, nullptr);
        return loan.engine().pid();
    };
    // Started ahead, as the export screen does once PDF is chosen.
    ASSERT_TRUE(typst_engine_warm(cache));
    const int first = kept_pid();
    // A positive id means a running process; an engine that has not started one reports -1, as the
    // second loan further down shows.
    ASSERT_GT(first, 0);
    EXPECT_TRUE(typst_engine_warm(cache));
    EXPECT_EQ(kept_pid(), first) << "a second start ahead leaves the running process";
    ExportOptions o;
    o.dest = (out / "satu.pdf").string();
    ASSERT_TRUE(run(o));
    EXPECT_EQ(kept_pid(), first) << "the first export was set by the process started ahead";
    o.dest = (out / "dua.pdf").string();
    auto again = run(o);
    ASSERT_TRUE(again) << again.error().text();
    {
        TypstEngineLoan lent(cache, 9, nullptr);
        EXPECT_EQ(lent.engine().pid(), first) << "the second export was set by the first one's process";
        TypstEngineLoan meanwhile(cache, 9, nullptr);
        // The first loan still holds the kept engine, so this one comes with a fresh engine whose
        // process is not started, and with a work folder of its own so that the two cannot mix
        // their files.
        EXPECT_EQ(meanwhile.engine().pid(), -1);
        EXPECT_NE(meanwhile.work(), lent.work());
        EXPECT_FALSE(typst_engine_warm(cache)) << "a lent process is not started again";
        // Killed while lent, so the engine goes back at the end of this block with a dead process
        // behind it. Both loans have to end here, before the next export asks for the kept engine.
        ASSERT_EQ(::kill(first, SIGKILL), 0);
    }
    o.dest = (out / "tiga.pdf").string();
    auto after_death = run(o);
    ASSERT_TRUE(after_death) << after_death.error().text();
    const int next = kept_pid();
    EXPECT_GT(next, 0);
    // A different id proves that a new process was started after the kill.
    EXPECT_NE(next, first);
    for (const char* name : {"satu.pdf", "dua.pdf", "tiga.pdf"})
        EXPECT_TRUE(testing::read_file(out / name).starts_with("%PDF-")) << name;
    EXPECT_TRUE(no_work_folder());
}

// What the typesetting needs is found missing before the first page is
// set, whether or not this machine has Node.js.
TEST(PdfExportNeeds, NodeAndAWritableDestinationBeforeAnyPage) {
    TestProject p;
    testing::export_fixture_fill(p);
    testing::TempDir out, fake;
    std::filesystem::create_directories(fake / "node_modules");
    testing::write_file(fake / "typst_serve.mjs", kSilentTypesetter);
    testing::write_file(out / "berkas", "bukan folder");
    JobCtx job = job_ctx_new("Ekspor PDF", 1, std::make_shared<SilentJobSink>());
    auto pdf = [&](const std::string& node, const std::filesystem::path& dest, bool combine = true) {
        // Lives as long as one call, so each export sees the node program given to it and nothing
        // of it remains for the next.
        ScopedEnv env({{"TK_TYPST_DIR", fake.path().string()}, {"TK_NODE", node}});
        ExportOptions o;
        o.format = "pdf";
        o.combine = combine;
        o.dest = dest.string();
        return export_execute(p.project(), o, job);
    };
    const std::string needs_node =
        "Node.js diperlukan untuk membuat PDF tetapi tidak bisa dijalankan; pasang Node.js (paket Debian nodejs) "
        "lalu coba lagi";
    // One bare name that has to be searched in the PATH and one absolute path; both must lead to
    // the same message, with the configured program named in it.
    for (const char* node : {"node-yang-tidak-ada", "/tidak/ada/node"}) {
        auto r = pdf(node, out / "buku.pdf");
        ASSERT_FALSE(r) << node;
        EXPECT_TRUE(r.error().text().starts_with(needs_node)) << r.error().text();
        EXPECT_NE(r.error().text().find(node), std::string::npos) << r.error().text();
    }
    // A program that answers nothing stands in for Node.js: had the pages
    // been set first, the failure would be the typesetter's.
    for (const auto& [dest, combine] : {std::pair{out / "tidak-ada" / "buku.pdf", true},
                                        std::pair{out / "berkas" / "per-takson", false}}) {
        // In the first case the parent folder does not exist; in the second the parent is a plain
        // file, so no folder can be made in it.
        auto r = pdf("/bin/true", dest, combine);
        ASSERT_FALSE(r) << dest;
        // The message must name the part that is in the way: "tidak-ada" for the first
        // destination, "berkas" for the second.
        EXPECT_NE(r.error().text().find(dest.parent_path().filename().string()), std::string::npos)
            << r.error().text();
        // "penyusun" is the word the typesetter's own failures use, so its absence shows that the
        // export stopped before the typesetter came into it.
        EXPECT_EQ(r.error().text().find("penyusun"), std::string::npos) << r.error().text();
    }
    // The one entry is the file "berkas" written above. None of the refused exports may leave a
    // file or a half-made folder behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

// A book past what the typesetter can hold in memory is refused before
// any page, any file or the typesetter itself, saying how to choose fewer;
// one PDF per taxon of the same selection is not.
TEST(PdfBook, MoreTaxaThanOneBookHoldsAreRefusedBeforeAnything) {
    TestProject p;
    testing::TempDir out;
    // One statement makes exactly one taxon more than the limit, the smallest selection that must
    // be refused.
    p.exec(
        fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                    "INSERT INTO taxon(scientific_name, rank) SELECT 'Ficus uji' || i, 'species' FROM n",
                    kPdfBookMaxTaxa + 1));
    JobCtx job = job_ctx_new("Ekspor PDF", 1, std::make_shared<SilentJobSink>());
    ExportOptions o;
    o.format = "pdf";
    o.dest = (out / "buku.pdf").string();
    auto r = export_execute(p.project(), o, job);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with(fmt::format(
        "PDF gabungan ini akan memuat {} entitas, lebih dari {} entitas", kPdfBookMaxTaxa + 1, kPdfBookMaxTaxa)))
        << r.error().text();
    EXPECT_NE(r.error().text().find("buat satu PDF per entitas"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out / "buku.pdf"));
    // The other side of the boundary: a book of exactly the limit is accepted. Asking the check
    // directly avoids setting that many pages.
    EXPECT_TRUE(pdf_book_size_check(kPdfBookMaxTaxa));
}

TEST(PdfCompile, ReportsMarkupErrorsAndCompilesAgainAfterThem) {
    if (!engine_present()) GTEST_SKIP() << "Node or tools/typst/node_modules missing: run scripts/setup.sh";
    testing::TempDir dir;
    // Both compiles go through this one engine, so the second shows that an error in the markup
    // does not leave it unusable.
    TypstEngine engine(dir.path());
    // The bracket is never closed, which is an error in the markup itself.
    auto bad = engine.compile("#let x = (\n");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("Gagal menyusun PDF: error: ")) << bad.error().text();
    auto good = engine.compile("= Judul\nTeks.\n");
    ASSERT_TRUE(good) << good.error().text();
    EXPECT_TRUE(good->starts_with("%PDF-"));
}

// Needs no typesetter, so it stands outside the PdfExport fixture and runs without Node.js. Each
// reader is looked for just before its use, and the checks before a skip still count.
TEST(DocxOutsideReaders, PythonDocxAndLibreOfficeOpenTheFile) {
    TestProject p;
    testing::export_fixture_fill(p);
    testing::TempDir out;
    JobCtx job = job_ctx_new("Ekspor DOCX", 1, std::make_shared<SilentJobSink>());
    ExportOptions o;
    o.format = "docx";
    o.dest = (out / "buku.docx").string();
    auto r = export_execute(p.project(), o, job);
    ASSERT_TRUE(r) << r.error().text();
    std::filesystem::create_directories(kArtefacts);
    std::filesystem::copy_file(out / "buku.docx", kArtefacts / "docx-book.docx",
                               std::filesystem::copy_options::overwrite_existing);
    // The system's own Python is named by its full path, because a distribution package installs
    // for that one and another python3 in the PATH may not see it.
    if (std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-docx missing";
    // Error output is joined to the text, so when python-docx refuses the file its traceback
    // appears in the failure message below.
    const std::string py = run_out(fmt::format(
        "/usr/bin/python3 -c 'import docx,sys; d=docx.Document(sys.argv[1]); print(len(d.paragraphs), len(d.tables), "
        "len(d.inline_shapes)); print(chr(10).join(p.text for p in d.paragraphs))' '{}' 2>&1",
        (out / "buku.docx").string()));
    EXPECT_NE(py.find("Rafflesia"), std::string::npos) << py;
    if (!have("soffice")) GTEST_SKIP() << "LibreOffice missing";
    // A profile of its own keeps this run apart from a LibreOffice the user may have open, which
    // would otherwise share or lock the usual one.
    const auto profile = out / "lo-profile";
    // The converted file goes to the current folder, hence the cd, and it takes the base name of
    // the input: buku.docx becomes buku.pdf.
    const int rc = std::system(fmt::format("cd '{}' && HOME='{}' soffice -env:UserInstallation=file://{} --headless "
                                           "--convert-to pdf buku.docx >/dev/null 2>&1",
                                           out.path().string(), out.path().string(), profile.string())
                                   .c_str());
    EXPECT_EQ(rc, 0);
    // Checked besides the exit code, which alone does not show that a file was written.
    EXPECT_TRUE(std::filesystem::exists(out / "buku.pdf"));
}

}  // namespace
}  // namespace tk
