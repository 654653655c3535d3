/*
 * Checks Word export at three depths: the document model built in memory, the XML inside the
 * written file, and the file as other programs read it. The model tests call the building
 * functions directly and inspect paragraphs, pictures and numbering. The fixture tests run a whole
 * export through export_execute on a filled project and open the result as a zip archive. The last
 * stage needs python-docx and LibreOffice and is skipped where they are absent.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "export/docx_export.h"
#include "export/export_dispatch.h"
#include "export/export_time.h"
#include "import/zip_archive.h"
#include "support/build_paths.h"
#include "support/export_fixture.h"
#include "support/media_files.h"
#include "support/process.h"

namespace tk {
namespace {

using testing::TestProject;

// Also used for the odt file, which is a zip archive too. Failures are recorded with EXPECT and
// give an empty string, because ASSERT cannot be used in a function that returns a value.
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
    // Only text elements are joined, so a line break inside a paragraph leaves no trace in its
    // string.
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

    // Takes the options by value, so the format and a missing destination can be filled in without
    // changing the caller's copy. A destination set by the test is kept, otherwise the file is
    // t.docx in the temporary folder.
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
    // Page sizes are in twentieths of a point, so letter's 12240 is 8.5 inches. The paper name is
    // matched with its case: a5 is known, while A5 and an empty name fall back to A4. Leading #
    // signs are dropped from the accent, even two of them, and what is not six hex digits gives
    // the default c85a12.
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
    // The name is split at spaces and each space goes with the word after it, so the double space
    // leaves a piece holding only a space. The × sign and subsp. stand upright, but the plain
    // letter x at the end is treated as part of the name.
    docx_name_runs(p, "Nepenthes \u00d7 hookeriana  subsp. x", "species", 40);
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& piece : p.pieces) got.emplace_back(piece.run.text, piece.run.props.italic);
    std::vector<std::pair<std::string, bool>> want = {{"Nepenthes", true}, {" \u00d7", false}, {" hookeriana", true},
                                                      {" ", true},         {" subsp.", false}, {" x", true}};
    EXPECT_EQ(got, want);
    DocxParagraph fam;
    docx_name_runs(fam, "Rafflesia arnoldii", "family", 22);
    // The same words stay upright for a family, since the rank decides whether a name is italic.
    EXPECT_FALSE(fam.pieces[0].run.props.italic);
    EXPECT_EQ(fam.pieces[1].run.props.size, 22);
}

TEST(DocxContent, LinksBreaksAndSmallRuns) {
    DocxDocument doc;
    // Of these links only the lower-case https address becomes a hyperlink. The mailto link and
    // the upper-case scheme stay plain text, which is why the document ends up with a single
    // hyperlink entry.
    InlineRun web{.text = "situs", .link = "https://contoh.id"};
    InlineRun mail{.text = "surat", .link = "mailto:a@b.c"};
    InlineRun upper{.text = "besar", .link = "HTTP://X.ID"};
    // A newline run turns into a line break even when it carries a link, and it registers no
    // hyperlink.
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
    // Points at the same readable file as the first item, so only the media type can exclude it.
    // The fourth item has the right type but no file, and is left out without an error.
    ExportMedia video{.id = 3, .abs = dir / "big.jpg", .media_type = "video"};
    ExportMedia missing{.id = 4, .abs = dir / "none.jpg", .media_type = "image"};
    DocxDocument doc;
    docx_image_add(doc, {big, small, video, missing}, 1200);
    ASSERT_EQ(doc.pictures.size(), 2u);
    // Picture, caption "Budi", picture without caption.
    ASSERT_EQ(doc.body.size(), 3u);
    const auto& first = std::get<DocxParagraph>(doc.body[0]).pieces[0].run;
    // Sizes are in EMU, 360,000 to the centimetre. The wide picture is held to 15 cm, and its 2:1
    // shape gives half of that as height.
    EXPECT_EQ(first.cx, 5'400'000);
    EXPECT_EQ(first.cy, 2'700'000);
    EXPECT_EQ(std::get<DocxParagraph>(doc.body[1]).style, "Caption");
    const auto& second = std::get<DocxParagraph>(doc.body[2]).pieces[0].run;
    // A picture below the width cap keeps its natural size at 9525 EMU per pixel: 300 * 9525 =
    // 2,857,500 and 200 * 9525 = 1,905,000.
    EXPECT_EQ(second.cx, 2'857'500);
    EXPECT_EQ(second.cy, 1'905'000);
    // The source was a JPEG, so the embedded picture has been encoded anew.
    EXPECT_TRUE(doc.pictures[0].second.starts_with("\x89PNG"));
}

TEST(DocxContent, ListsAreWordListsNestedByLevel) {
    std::string deep;
    // The tags are left open on purpose of nesting: each list starts inside the item before it,
    // which gives ten levels.
    for (int i = 1; i <= 10; ++i) deep += fmt::format("<ul><li>{}", i);
    ExportEntity e;
    e.taxon.scientific_name = "Rafflesia arnoldii";
    ExportSection s;
    s.hide_heading = true;
    // The empty list between the two real ones must not use up a number, so d belongs to list 2
    // and the deep list is number 3.
    s.html = "<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol><ul></ul><ul><li>d</li></ul>" + deep;
    e.sections.push_back(s);
    DocxDocument doc = docx_document_new(ExportOptions{});
    docx_taxon_write(doc, e, ExportOptions{});
    std::vector<std::tuple<std::string, int, int>> got;
    for (const auto& block : doc.body) {
        const auto* p = std::get_if<DocxParagraph>(&block);
        // Skips tables and paragraphs outside lists, such as the taxon's heading.
        if (!p || !p->list) continue;
        // No marker is typed into the text: the list draws it.
        got.emplace_back(p->pieces.at(0).run.text, p->list->num_id, p->list->level);
        EXPECT_EQ(p->indent_left, 0);
    }
    std::vector<std::tuple<std::string, int, int>> want = {{"a", 1, 0}, {"b", 1, 1}, {"c", 1, 0}, {"d", 2, 0}};
    // Word keeps nine levels: the tenth item stays on the last.
    for (int i = 1; i <= 10; ++i) want.emplace_back(std::to_string(i), 3, std::min(i - 1, 8));
    EXPECT_EQ(got, want);
    ASSERT_EQ(doc.numberings.size(), 3u);
    // The kind is stored per level: the first list is numbered at level 0 and bulleted at level 1.
    EXPECT_TRUE(doc.numberings[0].ordered[0]);
    EXPECT_FALSE(doc.numberings[0].ordered[1]);
    EXPECT_FALSE(doc.numberings[1].ordered[0]);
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
    // The newline in the title became a break, which holds no text, so the two halves meet here.
    // The author's surrounding spaces are kept.
    EXPECT_EQ(paras[0], "FloraSumatra");
    EXPECT_EQ(paras[1], "  Sari  ");
    EXPECT_TRUE(paras[2].starts_with(std::to_string(n) + " entitas \u00b7 ")) << paras[2];
    // The field collects headings of level 1 only, and the dirty mark asks Word to refresh it when
    // the file is opened.
    EXPECT_NE(xml.find("TOC \\o \"1-1\""), std::string::npos);
    EXPECT_NE(xml.find("w:dirty=\"true\""), std::string::npos);
    EXPECT_NE(xml.find("<w:alias w:val=\"Daftar Isi\""), std::string::npos);
    size_t breaks = 0;
    // Moving one character past each match lets the search go on. With n taxa there are n breaks,
    // so the first taxon also starts on a page of its own after the contents.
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
    // The single layout drops both the contents and the page breaks, so the taxon's sections
    // follow directly.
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

    // The id list is present but empty, and the text is meant to match no name. The export must
    // end with an error before any file appears at the destination.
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
    // Choosing the same taxon twice produces the same file name twice, and the second file gets
    // the suffix _2. With combine off the destination is a folder, not a file.
    o.query.ids = std::vector<int64_t>{2, 2};
    o.dest = (out / "per").string();
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    // Collected only to show the folder's contents if the check below fails.
    std::string listed;
    for (const auto& e : std::filesystem::directory_iterator(out / "per")) listed += e.path().filename().string() + " ";
    EXPECT_TRUE(std::filesystem::exists(out / "per" / "rafflesia_arnoldii.docx")) << listed;
    EXPECT_TRUE(std::filesystem::exists(out / "per" / "rafflesia_arnoldii_2.docx"));
}

// The file as Word's users meet it, through python-docx and LibreOffice:
// every paragraph has a style, lists are lists, tables have borders and the
// file tells its title, author and date; texts in every script survive.
TEST_F(DocxExport, WordReadersFindStylesListsPropertiesAndBorders) {
    testing::export_fixture_scripts(p);
    // Fixing the clock makes the created and modified dates predictable. It is released right
    // after the run and before the first assertion, because a failed ASSERT leaves the test at
    // once and would keep the clock fixed for later tests.
    export_clock_fix(ExportClock::from_time_t(1'800'000'000));  // 2027-01-15 08:00 UTC
    ExportOptions o;
    o.author = "Sari";
    auto r = run(o);
    export_clock_fix(std::nullopt);
    ASSERT_TRUE(r) << r.error().text();
    // A skip here ends the whole test, including the LibreOffice part further down.
    if (std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-docx missing";
    auto py = testing::run_process(
        "/usr/bin/python3",
        {(testing::source_dir() / "tests/export/readers/docx_read.py").string(), (out / "t.docx").string()}, "");
    ASSERT_EQ(py.exit_code, 0) << py.out;
    const Json got = Json::parse(py.out);
    EXPECT_EQ(got["default"], "Normal");
    EXPECT_EQ(got["normal_font"], "Calibri");
    EXPECT_EQ(got["unstyled"], 0);
    EXPECT_EQ(got["title"], "Flora Uji");
    EXPECT_EQ(got["author"], "Sari");
    EXPECT_EQ(got["created"], "2027-01-15T08:00:00");
    EXPECT_EQ(got["modified"], "2027-01-15T08:00:00");
    const std::string text = got["text"];
    for (const char* name : testing::kScriptNames) EXPECT_NE(text.find(name), std::string::npos) << name;
    EXPECT_NE(text.find("\U0001F33A"), std::string::npos);
    EXPECT_NE(text.find("akhir"), std::string::npos);
    // The nested list: its own list, a level per depth, each level's kind.
    std::vector<Json> nested;
    // Each entry holds the item's text, its list, its level and the kind of marker, in that order.
    // The prefix picks out the nested items from the other lists in the document.
    for (const auto& item : got["lists"])
        if (item[0].get<std::string>().starts_with("tingkat ")) nested.push_back(item);
    ASSERT_EQ(nested.size(), 10u) << got["lists"].dump();
    for (size_t i = 0; i < nested.size(); ++i) {
        EXPECT_EQ(nested[i][1], nested[0][1]);
        EXPECT_EQ(nested[i][2], std::min<int>(int(i), 8));
        // Kinds alternate by depth, starting with a bullet. The tenth item is left out because it
        // shares level 8 with the ninth, and a level has one kind.
        if (i < 9) EXPECT_EQ(nested[i][3], i % 2 ? "decimal" : "bullet") << i;
    }
    EXPECT_EQ(got["tables"], Json::parse(R"(["Table Grid", "Table Grid"])"));

    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice missing";
    const auto profile = out / "lo-profile";
    // Home and profile point into the temporary folder, so the run neither uses nor changes the
    // user's own LibreOffice settings. Changing to that folder first makes t.odt land beside
    // t.docx.
    const int rc = std::system(fmt::format("cd '{0}' && HOME='{0}' soffice -env:UserInstallation=file://{1} --headless "
                                           "--convert-to odt t.docx >/dev/null 2>&1",
                                           out.path().string(), profile.string())
                                   .c_str());
    ASSERT_EQ(rc, 0);
    const std::string content = member(out / "t.odt", "content.xml");
    EXPECT_NE(content.find("<text:list "), std::string::npos);
    EXPECT_NE(content.find("fo:border"), std::string::npos);
}

TEST_F(DocxExport, UnwritableDestinationGivesTheSystemMessage) {
    ExportOptions o;
    // The parent folders do not exist and the export does not create them for a single file, so
    // the system's own message has to reach the caller.
    o.dest = (out / "no" / "such" / "t.docx").string();
    auto r = run(o);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("No such file"), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace tk
