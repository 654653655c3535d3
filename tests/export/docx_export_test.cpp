#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "export/docx_export.h"
#include "export/export_dispatch.h"
#include "import/zip_archive.h"
#include "support/export_fixture.h"
#include "support/media_files.h"

namespace tk {
namespace {

using testing::TestProject;

std::string member(const std::filesystem::path& file, const std::string& name) {
    auto zip = ZipArchive::open(file.string());
    EXPECT_TRUE(zip) << zip.error().text();
    if (!zip) return {};
    auto text = zip->read(name);
    EXPECT_TRUE(text) << name;
    return text ? *text : std::string();
}

// The texts of the body's paragraphs, one string per paragraph.
std::vector<std::string> paragraphs(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    std::vector<std::string> out;
    for (auto p : doc.select_nodes("//w:p")) {
        std::string text;
        for (auto t : p.node().select_nodes(".//w:t")) text += t.node().text().get();
        out.push_back(text);
    }
    return out;
}

class DocxExport : public ::testing::Test {
protected:
    void SetUp() override { testing::export_fixture_fill(p); }

    Result<OrderedJson> run(ExportOptions o) {
        o.format = "docx";
        if (o.dest.empty()) o.dest = (out / "t.docx").string();
        return export_execute(p.project(), o, job);
    }

    TestProject p;
    testing::TempDir out;
    JobCtx job = job_ctx_new("Ekspor DOCX", 1, std::make_shared<SilentJobSink>());
};

TEST(DocxDocument, PageAndAccentFollowTheOptions) {
    struct Case {
        const char* paper;
        const char* accent;
        int w, h;
        const char* colour;
    } cases[] = {
        {"letter", "#c85a12", 12240, 15840, "c85a12"},
        {"a5", "##00ff00", 8391, 11906, "00ff00"},
        {"A5", "336699", 11906, 16838, "336699"},
        {"", "#zzzzzz", 11906, 16838, "c85a12"},
        {"a4", "#abc", 11906, 16838, "c85a12"},
    };
    for (const auto& c : cases) {
        ExportOptions o;
        o.paper = c.paper;
        o.accent = c.accent;
        auto doc = docx_document_new(o);
        EXPECT_EQ(doc.page_width, c.w) << c.paper;
        EXPECT_EQ(doc.page_height, c.h) << c.paper;
        ASSERT_EQ(doc.styles.size(), 5u);
        EXPECT_EQ(doc.styles[0].props.color, c.colour) << c.accent;
        EXPECT_EQ(doc.styles[2].props.color, c.colour) << c.accent;
    }
}

TEST(DocxContent, NameRunsKeepMarkersUpright) {
    DocxParagraph p;
    docx_name_runs(p, "Nepenthes \u00d7 hookeriana  subsp. x", "species", 40);
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& piece : p.pieces) got.emplace_back(piece.run.text, piece.run.props.italic);
    std::vector<std::pair<std::string, bool>> want = {{"Nepenthes", true}, {" \u00d7", false}, {" hookeriana", true},
                                                      {" ", true},         {" subsp.", false}, {" x", true}};
    EXPECT_EQ(got, want);
    DocxParagraph fam;
    docx_name_runs(fam, "Rafflesia arnoldii", "family", 22);
    EXPECT_FALSE(fam.pieces[0].run.props.italic);
    EXPECT_EQ(fam.pieces[1].run.props.size, 22);
}

TEST(DocxContent, LinksBreaksAndSmallRuns) {
    DocxDocument doc;
    InlineRun web{.text = "situs", .link = "https://contoh.id"};
    InlineRun mail{.text = "surat", .link = "mailto:a@b.c"};
    InlineRun upper{.text = "besar", .link = "HTTP://X.ID"};
    InlineRun brk{.text = "\n", .link = "https://x.id", .bold = true};
    InlineRun sup{.text = "2", .superscript = true};
    auto p = docx_runs_paragraph(doc, {web, mail, upper, brk, sup});
    ASSERT_EQ(p.pieces.size(), 5u);
    EXPECT_TRUE(p.pieces[0].hyperlink_rid.starts_with("rIdHyperlink"));
    EXPECT_EQ(p.pieces[0].run.props.color, "1F5FBF");
    EXPECT_EQ(p.pieces[0].run.props.underline, "single");
    EXPECT_TRUE(p.pieces[1].hyperlink_rid.empty());
    EXPECT_TRUE(p.pieces[2].hyperlink_rid.empty());
    EXPECT_EQ(p.pieces[3].run.kind, DocxRun::Kind::LineBreak);
    EXPECT_EQ(p.pieces[4].run.props.size, 16);
    ASSERT_EQ(doc.hyperlinks.size(), 1u);
    EXPECT_EQ(doc.hyperlinks[0].second, "https://contoh.id");
}

TEST(DocxContent, PicturesAreScaledAndPlacedByWidth) {
    testing::TempDir dir;
    testing::make_jpeg(dir / "big.jpg", 2000, 1000);
    testing::make_jpeg(dir / "small.jpg", 300, 200);
    ExportMedia big{.id = 1, .abs = dir / "big.jpg", .media_type = "image", .credit = "Budi"};
    ExportMedia small{.id = 2, .abs = dir / "small.jpg", .media_type = "image"};
    ExportMedia video{.id = 3, .abs = dir / "big.jpg", .media_type = "video"};
    ExportMedia missing{.id = 4, .abs = dir / "none.jpg", .media_type = "image"};
    DocxDocument doc;
    docx_image_add(doc, {big, small, video, missing}, 1200);
    ASSERT_EQ(doc.pictures.size(), 2u);
    // Picture, caption "Budi", picture without caption.
    ASSERT_EQ(doc.body.size(), 3u);
    const auto& first = std::get<DocxParagraph>(doc.body[0]).pieces[0].run;
    EXPECT_EQ(first.cx, 5'400'000);
    EXPECT_EQ(first.cy, 2'700'000);
    EXPECT_EQ(std::get<DocxParagraph>(doc.body[1]).style, "Caption");
    const auto& second = std::get<DocxParagraph>(doc.body[2]).pieces[0].run;
    EXPECT_EQ(second.cx, 2'857'500);
    EXPECT_EQ(second.cy, 1'905'000);
    EXPECT_TRUE(doc.pictures[0].second.starts_with("\x89PNG"));
}

TEST_F(DocxExport, CombinedBookHasTitleContentsAndOnePagePerTaxon) {
    ExportOptions o;
    o.title = "Flora\nSumatra";
    o.author = "  Sari  ";
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    const size_t n = (*r)["count"].get<size_t>();
    ASSERT_GE(n, 1u);
    const std::string xml = member(out / "t.docx", "word/document.xml");
    const auto paras = paragraphs(xml);
    ASSERT_GE(paras.size(), 4u);
    EXPECT_EQ(paras[0], "FloraSumatra");
    EXPECT_EQ(paras[1], "  Sari  ");
    EXPECT_TRUE(paras[2].starts_with(std::to_string(n) + " entitas \u00b7 ")) << paras[2];
    EXPECT_NE(xml.find("TOC \\o \"1-1\""), std::string::npos);
    EXPECT_NE(xml.find("w:dirty=\"true\""), std::string::npos);
    EXPECT_NE(xml.find("<w:alias w:val=\"Daftar Isi\""), std::string::npos);
    size_t breaks = 0;
    for (size_t at = 0; (at = xml.find("w:type=\"page\"", at)) != std::string::npos; ++at) ++breaks;
    EXPECT_EQ(breaks, n);
    // The contents list every name heading, each with its bookmark.
    EXPECT_NE(xml.find("PAGEREF _Toc1"), std::string::npos);
    EXPECT_NE(xml.find(fmt::format("w:name=\"_Toc{}\"", n)), std::string::npos);
    const std::string styles = member(out / "t.docx", "word/styles.xml");
    EXPECT_NE(styles.find("w:ascii=\"Calibri\""), std::string::npos);
    EXPECT_NE(styles.find("w:styleId=\"Heading2\""), std::string::npos);
}

TEST_F(DocxExport, OneTaxonLayoutAndEmptySelection) {
    ExportOptions o;
    o.single = true;
    o.query.ids = std::vector<int64_t>{2};
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    const std::string xml = member(out / "t.docx", "word/document.xml");
    EXPECT_EQ(xml.find("TOC"), std::string::npos);
    EXPECT_EQ(xml.find("w:type=\"page\""), std::string::npos);
    const auto paras = paragraphs(xml);
    EXPECT_NE(std::find(paras.begin(), paras.end(), "SINONIM"), paras.end());
    EXPECT_NE(std::find(paras.begin(), paras.end(), "REFERENSI"), paras.end());
    EXPECT_NE(std::find(paras.begin(), paras.end(), "Penulis: Ani"), paras.end());

    o.query.ids = std::vector<int64_t>{};
    o.query.text = "tidak-ada-nama-ini";
    o.dest = (out / "none.docx").string();
    auto none = run(o);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Tidak ada entitas untuk diekspor");
    EXPECT_FALSE(std::filesystem::exists(out / "none.docx"));
}

TEST_F(DocxExport, PerTaxonFilesWithCollidingSlugsKeepBoth) {
    ExportOptions o;
    o.combine = false;
    o.query.ids = std::vector<int64_t>{2, 2};
    o.dest = (out / "per").string();
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    std::string listed;
    for (const auto& e : std::filesystem::directory_iterator(out / "per")) listed += e.path().filename().string() + " ";
    EXPECT_TRUE(std::filesystem::exists(out / "per" / "rafflesia_arnoldii.docx")) << listed;
    EXPECT_TRUE(std::filesystem::exists(out / "per" / "rafflesia_arnoldii_2.docx"));
}

TEST_F(DocxExport, UnwritableDestinationGivesTheSystemMessage) {
    ExportOptions o;
    o.dest = (out / "no" / "such" / "t.docx").string();
    auto r = run(o);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("No such file"), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace tk
