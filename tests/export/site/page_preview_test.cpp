// The page preview: one taxon's page rendered as an export would, with the
// preview's own site values, every medium straight from the media folder,
// and excluded items shown.
#include "export/site/page_preview.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/export_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Fills a project with the shared fixture and adds what the preview treats in its own way: a
// video, a document and a stored accent colour. Templates written by a test go to a temporary
// folder that is found through the environment.
class PagePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture must be in place first, since the new links refer to its taxon 2. Their sort
        // orders 5 and 6 put the video and the document behind the pictures.
        testing::export_fixture_fill(p);
        p.exec("INSERT INTO media(id, file_path, media_type, mime) VALUES (20, 'vid/a.mp4', 'video', 'video/mp4'),"
               " (21, 'doc/b.pdf', 'document', 'application/pdf');"
               "INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, sort_order) VALUES"
               " (20, 2, NULL, 0, 5), (21, 2, NULL, 0, 6);"
               "INSERT INTO setting(key, value) VALUES('export.accent', '#000000')"
               " ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
        // The variable belongs to the whole process, so `TearDown` removes it again; otherwise
        // later tests would look for templates in a folder that is gone.
        setenv("TK_TEMPLATE_DIR", users.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TK_TEMPLATE_DIR"); }
    // A user template holding only this sheet.
    void user_sheet(const std::string& id, const std::string& dasar, const std::string& sheet) {
        // `dasar` names the built-in template this one is based on. The sheet alone is replaced,
        // and the page reports the base and not the user's id as its `site.template`.
        write_file(users / id / "template.json", R"({"nama":")" + id + R"(","dasar":")" + dasar + R"("})");
        write_file(users / id / "sheet.html", sheet);
    }
    testing::TestProject p;
    testing::TempDir users;
};

// What the data holds is cleaned as for a site; the page carries the
// preview's policy, which reaches media through the program's own scheme.
TEST_F(PagePreviewTest, ContentsAreCleanedAndThePageCarriesItsPolicy) {
    // Each unwanted piece calls `x()`, so a single search of the page shows whether one got
    // through. The caption update has no condition and so reaches whichever media the page shows.
    p.exec("UPDATE taxon_topic SET html = '<p>Daun<img src=\"x\" onerror=\"x()\"><a href=\"javascript:x()\">a</a>"
           "<script>x()</script></p>' WHERE taxon_id = 2 AND topic_id = 1;"
           "UPDATE media SET caption = '<b onmouseover=\"x()\">Bunga</b>'");
    auto html = page_preview_render(p.project(), 2, "modern");
    ASSERT_TRUE(html) << html.error().text();
    EXPECT_EQ(html->find("x()"), std::string::npos) << *html;
    // Cleaning works on the attribute where it can: the image keeps its source and the link its
    // text, while the script goes together with its content.
    EXPECT_NE(html->find("<p>Daun<img src=\"x\"><a>a</a></p>"), std::string::npos) << *html;
    EXPECT_NE(html->find("<b>Bunga</b>"), std::string::npos) << *html;
    // The policy follows the opening head tag directly, so it is in force before anything else in
    // the head is read.
    EXPECT_NE(html->find("<head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-"),
              std::string::npos)
        << html->substr(0, 600);
    EXPECT_NE(html->find("img-src 'self' tanakora: data:"), std::string::npos);
}

TEST_F(PagePreviewTest, SiteValuesAreThePreviewsOwn) {
    // The sheet prints each site value with a label, which lets one search compare them all.
    // Brackets around a value make an empty one visible.
    user_sheet("lihat", "rimbara",
               "title={{ site.title }} accent={{ site.accent }} tpl={{ site.template }} single={{ site.single }} "
               "glossary={{ site.has_glossary }} author=[{{ site.author }}] sub=[{{ site.subtitle }}] "
               "root={{ root }} children={{ children | length }} prev=[{{ prev }}] css={{ site.inline_css | length > 0 }}\n"
               "{% for m in media %}[{{ m.media_type }} {{ m.out }}]{% endfor %}\n"
               "{% for sec in sections %}<{{ sec.title }}>{% endfor %}");
    auto html = page_preview_render(p.project(), 2, "lihat");
    ASSERT_TRUE(html) << html.error().text();
    // The stored accent is #000000, yet the preview shows its own colour. Author, subtitle,
    // children and neighbours stay empty, because a preview stands for one taxon without a site
    // around it.
    EXPECT_NE(html->find("title=Flora Uji accent=#c85a12 tpl=rimbara single=True glossary=False author=[] sub=[] "
                         "root=tanakora://localhost/ children=0 prev=[] css=True"),
              std::string::npos)
        << *html;
    // Videos, documents and the item marked excluded all show.
    EXPECT_NE(html->find("[image img/raff.jpg][image img/gelap.jpg][video vid/a.mp4][document doc/b.pdf]"),
              std::string::npos)
        << *html;
    // The title comes from a section of the fixture.
    EXPECT_NE(html->find("<Catatan>"), std::string::npos) << *html;
}

TEST_F(PagePreviewTest, BuiltInSheetsRenderTheTaxonWithMediaThroughTheScheme) {
    for (const char* id : {"modern", "rimbara", "editorial", "klasik"}) {
        auto html = page_preview_render(p.project(), 2, id);
        ASSERT_TRUE(html) << id << ": " << html.error().text();
        EXPECT_NE(html->find("arnoldii"), std::string::npos) << id;
        // The address is the preview's root followed by `media/` and the stored path, so the file
        // is read from the project and not from a copy.
        EXPECT_NE(html->find("tanakora://localhost/media/img/raff.jpg"), std::string::npos) << id;
        // A relative font reference must not remain in the page.
        EXPECT_EQ(html->find("url(fonts/"), std::string::npos) << id;
    }
    // A taxon excluded from export still previews.
    auto excluded = page_preview_render(p.project(), 3, "modern");
    ASSERT_TRUE(excluded) << excluded.error().text();
    EXPECT_NE(excluded->find("keithii"), std::string::npos);
}

TEST_F(PagePreviewTest, FailuresAnswerTheirText) {
    // An unknown taxon id is an error, not an empty page.
    EXPECT_FALSE(page_preview_render(p.project(), 999, "modern"));
    // The condition is never closed, so the template fails while it is parsed. The message then
    // names the template, the file and the line.
    user_sheet("rusak", "modern", "{% if s %}tanpa akhir");
    auto broken = page_preview_render(p.project(), 2, "rusak");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("Template \"rusak\" tidak valid: sheet.html, baris ")) << broken.error().text();
    // This one parses well and fails only when it is rendered, as it reads through a name that
    // does not exist. The error must still name the sheet.
    user_sheet("galat", "modern", "{{ tidak_ada.x.y }}");
    auto render = page_preview_render(p.project(), 2, "galat");
    ASSERT_FALSE(render);
    EXPECT_NE(render.error().text().find("sheet.html"), std::string::npos) << render.error().text();
}

}  // namespace
}  // namespace tk
