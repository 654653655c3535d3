// The PDF export through the real typesetting process, and the DOCX file
// through the outside readers a user has (python-docx, LibreOffice). These
// tests skip with a message when a tool is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "db/project_create.h"
#include "export/export_dispatch.h"
#include "export/pdf_export.h"
#include "lib/sample_project.h"
#include "support/build_paths.h"
#include "support/export_fixture.h"

namespace tk {
namespace {

using testing::TestProject;

bool have(const char* tool) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0;
}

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

bool engine_present() {
    return have("node") && std::filesystem::exists(typst_tool_dir() / "node_modules");
}

const std::filesystem::path kArtefacts = tk::testing::binary_dir() / "artefacts";

class PdfExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!engine_present()) GTEST_SKIP() << "Node or tools/typst/node_modules missing: run scripts/setup.sh";
    }
    Result<OrderedJson> run(ExportOptions o) {
        o.format = "pdf";
        if (o.dest.empty()) o.dest = (out / "t.pdf").string();
        return export_execute(p.project(), o, job);
    }
    bool no_work_folder() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(p.project().path / "cache", ec))
            if (e.path().filename().string().starts_with("pdf-")) return false;
        return true;
    }
    TestProject p;
    testing::TempDir out;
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
    o.title = "Contoh \"Flora\"\tSumatra";
    o.subtitle = "Buku uji";
    auto r = export_execute(*made, o, job);
    ASSERT_TRUE(r) << r.error().text();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(made->path / "cache", ec))
        EXPECT_FALSE(e.path().filename().string().starts_with("pdf-")) << e.path();
    std::filesystem::create_directories(kArtefacts);
    std::filesystem::copy_file(out / "t.pdf", kArtefacts / "pdf-book.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    if (!have("pdffonts") || !have("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
    const std::string fonts = run_out("pdffonts " + (out / "t.pdf").string());
    // name, type, encoding, then the "emb" column of every font row.
    size_t rows = 0;
    std::istringstream lines(fonts);
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i) {
        if (i < 2 || line.empty()) continue;
        ++rows;
        EXPECT_NE(line.find(" yes "), std::string::npos) << line;
    }
    EXPECT_GT(rows, 0u) << fonts;
    const auto prefix = (kArtefacts / "pdf-book").string();
    EXPECT_EQ(std::system(fmt::format("pdftoppm -r 60 -png -f 1 -l 3 '{}' '{}'", (out / "t.pdf").string(), prefix).c_str()),
              0);
}

TEST_F(PdfExport, LayoutsAndTheirFailures) {
    testing::export_fixture_fill(p);
    ExportOptions single;
    single.single = true;
    single.combine = false;
    auto s = run(single);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ((*s)["count"], 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "t.pdf"));

    ExportOptions per;
    per.combine = false;
    per.query.ids = std::vector<int64_t>{2, 2};
    per.dest = (out / "per").string();
    auto pr = run(per);
    ASSERT_TRUE(pr) << pr.error().text();
    EXPECT_TRUE(std::filesystem::exists(out / "per" / "rafflesia_arnoldii.pdf"));
    EXPECT_TRUE(std::filesystem::exists(out / "per" / "rafflesia_arnoldii_2.pdf"));

    ExportOptions bad;
    bad.accent = "#zzzzzz";
    bad.dest = (out / "bad.pdf").string();
    auto b = run(bad);
    ASSERT_FALSE(b);
    EXPECT_TRUE(b.error().text().starts_with("Gagal menyusun PDF: ")) << b.error().text();
    EXPECT_FALSE(std::filesystem::exists(out / "bad.pdf"));
    EXPECT_TRUE(no_work_folder());

    ExportOptions empty;
    empty.single = true;
    empty.query.text = "tidak-ada-nama-ini";
    auto e = run(empty);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "Tidak ada entitas untuk diekspor");
    EXPECT_TRUE(no_work_folder());
}

TEST(PdfCompile, ReportsMarkupErrorsAndCompilesAgainAfterThem) {
    if (!engine_present()) GTEST_SKIP() << "Node or tools/typst/node_modules missing: run scripts/setup.sh";
    testing::TempDir dir;
    TypstEngine engine(dir.path());
    auto bad = engine.compile("#let x = (\n");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("Gagal menyusun PDF: error: ")) << bad.error().text();
    auto good = engine.compile("= Judul\nTeks.\n");
    ASSERT_TRUE(good) << good.error().text();
    EXPECT_TRUE(good->starts_with("%PDF-"));
}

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
    if (std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-docx missing";
    const std::string py = run_out(fmt::format(
        "/usr/bin/python3 -c 'import docx,sys; d=docx.Document(sys.argv[1]); print(len(d.paragraphs), len(d.tables), "
        "len(d.inline_shapes)); print(chr(10).join(p.text for p in d.paragraphs))' '{}' 2>&1",
        (out / "buku.docx").string()));
    EXPECT_NE(py.find("Rafflesia"), std::string::npos) << py;
    if (!have("soffice")) GTEST_SKIP() << "LibreOffice missing";
    const auto profile = out / "lo-profile";
    const int rc = std::system(fmt::format("cd '{}' && HOME='{}' soffice -env:UserInstallation=file://{} --headless "
                                           "--convert-to pdf buku.docx >/dev/null 2>&1",
                                           out.path().string(), out.path().string(), profile.string())
                                   .c_str());
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(std::filesystem::exists(out / "buku.pdf"));
}

}  // namespace
}  // namespace tk
