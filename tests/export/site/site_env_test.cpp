/*
 * Checks which source supplies each page file when a site's template environment is built, and how
 * errors surface. The tests write files into two temporary trees, the project's "templates/web"
 * folder and the user template directory named by TK_TEMPLATE_DIR, then build an environment for
 * one template id and render a single file from it. A build that meets a broken page must fail as
 * a whole, while a file that cannot be read must give way to the next source.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "export/site/site_env.h"
#include "lib/json.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Every page file of a source renders a word naming that source, so a test
// can read which source won for which file.
class SiteEnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TK_TEMPLATE_DIR", users.path().c_str(), 1);
        project = root.path() / "proyek";
        fs::create_directories(project);
    }
    void TearDown() override { unsetenv("TK_TEMPLATE_DIR"); }

    fs::path overrides() const { return project / "templates" / "web"; }

    // Makes a user template that holds only its "template.json"; tests add page files where they
    // need them. The base goes into the JSON as it is, so it must need no escaping.
    void user_template(const std::string& id, const std::string& base) {
        fs::create_directories(users.path() / id);
        write_file(users.path() / id / "template.json", R"({"nama": "Uji", "dasar": ")" + base + R"("})");
    }

    // What a page renders for a context with a taxon name.
    std::string render(const std::string& template_id, const std::string& file) {
        // Built on each call, so a test has to write its files before it calls render.
        auto env = site_env_build(project, template_id);
        EXPECT_TRUE(env) << env.error().text();
        // A function that returns a value cannot use ASSERT, so this return keeps a failed build
        // from being dereferenced.
        if (!env) return {};
        OrderedJson ctx = {{"site", {{"title", "T"}}}, {"root", ""}, {"s", {{"taxon", {{"scientificName", "X"}}}}}};
        auto html = (*env)->render(file, ctx);
        EXPECT_TRUE(html) << html.error().text();
        return html ? *html : std::string();
    }

    TempDir root;
    TempDir users;
    fs::path project;
};

TEST_F(SiteEnvTest, TheMostSpecificSourceWinsPerFile) {
    fs::create_directories(overrides() / "rimbara");
    write_file(overrides() / "sheet.html", "proyek-sheet");
    write_file(overrides() / "rimbara" / "index.html", "rimbara-index");
    // For "hijau" the search runs from its own folder to the rimbara folder, then the project's
    // general files. It has no index.html of its own, so "rimbara-index" is found one step down.
    user_template("hijau", "rimbara");
    write_file(users.path() / "hijau" / "glossary.html", "user-glossary");

    struct Case {
        const char* id;
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        // The project's sheet serves every preset and the user template without one.
        {"modern", "sheet.html", "proyek-sheet"},
        {"editorial", "sheet.html", "proyek-sheet"},
        {"hijau", "sheet.html", "proyek-sheet"},
        // The rimbara folder serves rimbara and templates based on it only.
        {"rimbara", "index.html", "rimbara-index"},
        {"hijau", "index.html", "rimbara-index"},
        {"hijau", "glossary.html", "user-glossary"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.id, c.file), c.says) << c.id << " " << c.file;
    // The rimbara folder must not leak into presets that are not based on it.
    for (const char* id : {"modern", "editorial", "klasik"}) {
        EXPECT_NE(render(id, "index.html"), "rimbara-index") << id;
    }
    EXPECT_NE(render("modern", "glossary.html"), "user-glossary");
    // The built-in frame for what no folder provides.
    EXPECT_NE(render("hijau", "base.html").find("<meta name=\"generator\" content=\"Tanakora\">"), std::string::npos);
}

// Both "klasik" and an id that names no template read the project's "modern" folder, while rimbara
// does not.
TEST_F(SiteEnvTest, KlasikConsultsTheModernFolder) {
    fs::create_directories(overrides() / "modern");
    write_file(overrides() / "modern" / "sheet.html", "modern-sheet");
    EXPECT_EQ(render("klasik", "sheet.html"), "modern-sheet");
    EXPECT_EQ(render("tidak-ada", "sheet.html"), "modern-sheet");
    EXPECT_NE(render("rimbara", "sheet.html"), "modern-sheet");
}

TEST_F(SiteEnvTest, UnreadableFilesAreSkippedSilently) {
    user_template("rusak", "modern");
    write_file(users.path() / "rusak" / "sheet.html", std::string("bad \xff\xfe utf8"));
    fs::create_directories(users.path() / "rusak" / "index.html");  // a folder of that name
    // Both files exist one step further down, so getting their words back proves that the bad text
    // and the folder were passed over without an error.
    write_file(overrides() / "sheet.html", "proyek-sheet");
    write_file(overrides() / "index.html", "proyek-index");
    EXPECT_EQ(render("rusak", "sheet.html"), "proyek-sheet");
    EXPECT_EQ(render("rusak", "index.html"), "proyek-index");
}

TEST_F(SiteEnvTest, APageThatDoesNotCompileFailsWithTheIdAndFileAndNoFallback) {
    user_template("patah", "modern");
    write_file(users.path() / "patah" / "base.html", "<html>{% block body %}tanpa akhir");
    // The block is never closed. The failure comes from the build itself, before anything is
    // rendered, although a project without this template would have a working base.html.
    auto env = site_env_build(project, "patah");
    ASSERT_FALSE(env);
    // The engine's own message names the file; the whole text names it once.
    EXPECT_TRUE(env.error().text().starts_with("Template \"patah\" tidak valid: base.html, baris ")) << env.error().text();
    // The second search starts one character past the first hit, so finding nothing means the name
    // occurs once.
    EXPECT_EQ(env.error().text().find("base.html", env.error().text().find("base.html") + 1), std::string::npos)
        << env.error().text();

    write_file(overrides() / "glossary.html", "{{ a + }}");
    auto other = site_env_build(project, "modern");
    ASSERT_FALSE(other);
    EXPECT_TRUE(other.error().text().starts_with("Template \"modern\" tidak valid: glossary.html, baris ")) << other.error().text();
}

TEST_F(SiteEnvTest, FiltersLabelRanksAndFlattenHtml) {
    // A known rank gets its label, an unknown one passes through, an undefined value gives nothing
    // and a number prints as it is. Stripping tags leaves one space between paragraphs and keeps
    // entities escaped.
    write_file(overrides() / "sheet.html",
               "{{ 'subspecies' | rank_label }}|{{ 'clade' | rank_label }}|{{ nothing | rank_label }}|"
               "{{ '<p>Satu</p><p>Dua &amp; <b>tiga</b></p>' | striptags }}|{{ 5 | rank_label }}");
    EXPECT_EQ(render("modern", "sheet.html"), "Subspesies|clade||Satu Dua &amp; tiga|5");
    write_file(overrides() / "sheet.html", "{{ 'x' | striptags(1) }}");
    // The build succeeds here, because the filter's argument count is only checked at rendering.
    auto env = site_env_build(project, "modern");
    ASSERT_TRUE(env);
    auto r = (*env)->render("sheet.html", OrderedJson::object());
    EXPECT_FALSE(r) << "an extra argument fails when the page renders";
}

}  // namespace
}  // namespace tk
