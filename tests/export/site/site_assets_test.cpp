// The assets a site carries: the stylesheet assembled from the template,
// the project's override folder and the preset; the fonts; the script; the
// search data.
#include "export/site/site_assets.h"

#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "export/site/builtin_templates.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

class SiteAssetsTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("TK_TEMPLATE_DIR", (dir_ / "user").c_str(), 1); }
    void TearDown() override { unsetenv("TK_TEMPLATE_DIR"); }
    std::filesystem::path project() const { return dir_ / "proyek"; }
    std::filesystem::path overrides() const { return dir_ / "proyek" / "templates" / "web"; }
    TempDir dir_;
};

TEST_F(SiteAssetsTest, StylesheetSources) {
    const std::string def(builtin_default_css());
    const std::string fonts(builtin_font_css());
    const std::string rimbara(builtin_preset_css("rimbara"));
    // Modern without overrides: the default stylesheet and one line feed.
    EXPECT_EQ(site_css_build(project(), "modern"), def + "\n");
    EXPECT_EQ(site_css_build(project(), "tidak-ada"), def + "\n");
    EXPECT_EQ(site_css_build(project(), "rimbara"), fonts + "\n" + def + "\n" + rimbara);

    // The project's stylesheet replaces the default; the preset's additions
    // and the per-preset file follow it.
    write_file(overrides() / "style.css", "/* proyek */");
    write_file(overrides() / "rimbara" / "style.css", "/* proyek rimbara */");
    write_file(overrides() / "editorial" / "style.css", "\xff\xfe");  // not UTF-8: passed over
    EXPECT_EQ(site_css_build(project(), "modern"), "/* proyek */\n");
    EXPECT_EQ(site_css_build(project(), "rimbara"), fonts + "\n/* proyek */\n" + rimbara + "\n/* proyek rimbara */");
    EXPECT_EQ(site_css_build(project(), "editorial"),
              fonts + "\n/* proyek */\n" + std::string(builtin_preset_css("editorial")));

    // A user template's own stylesheet replaces all of that, yet keeps the
    // font rules of its preset.
    write_file(dir_ / "user" / "milik" / "template.json", R"({"dasar":"editorial"})");
    EXPECT_EQ(site_css_build(project(), "milik"),
              fonts + "\n/* proyek */\n" + std::string(builtin_preset_css("editorial")));
    write_file(dir_ / "user" / "milik" / "style.css", "/* milik */");
    EXPECT_EQ(site_css_build(project(), "milik"), fonts + "\n/* milik */");
    write_file(dir_ / "user" / "polos" / "template.json", "{}");
    write_file(dir_ / "user" / "polos" / "style.css", "/* polos */");
    EXPECT_EQ(site_css_build(project(), "polos"), "/* polos */");
}

TEST_F(SiteAssetsTest, FontsOnlyForPresetsWithWebFonts) {
    const auto site = dir_ / "situs";
    ASSERT_TRUE(site_fonts_write(site, "modern"));
    EXPECT_FALSE(std::filesystem::exists(site / "assets" / "fonts"));

    ASSERT_TRUE(site_fonts_write(site, "editorial"));
    const auto folder = site / "assets" / "fonts";
    for (const auto& [name, bytes] : site_font_files()) {
        const std::string written = read_file(folder / std::string(name));
        EXPECT_EQ(written.size(), bytes.size()) << name;
        EXPECT_TRUE(written.starts_with("wOF2")) << name;
    }
    EXPECT_EQ(read_file(folder / "LISENSI-FONT.txt"), builtin_font_licence());
    EXPECT_TRUE(std::filesystem::exists(folder / "OFL-Lato.txt"));
    // Written whole again over what is there.
    write_file(folder / "LISENSI-FONT.txt", std::string(10000, 'x'));
    ASSERT_TRUE(site_fonts_write(site, "rimbara"));
    EXPECT_EQ(read_file(folder / "LISENSI-FONT.txt"), builtin_font_licence());
}

TEST_F(SiteAssetsTest, WriteFailuresAreReported) {
    // "assets" is a file, so no folder can be made in it.
    write_file(dir_ / "situs" / "assets", "x");
    auto fonts = site_fonts_write(dir_ / "situs", "rimbara");
    ASSERT_FALSE(fonts);
    EXPECT_FALSE(fonts.error().text().empty());
    auto script = site_script_write(dir_ / "tidak" / "ada" / "app.js");
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error().text(), "Gagal menulis " + (dir_ / "tidak" / "ada" / "app.js").string() +
                                         ": berkas atau folder itu tidak ada: No such file or directory");
}

TEST_F(SiteAssetsTest, Script) {
    const auto file = dir_ / "app.js";
    ASSERT_TRUE(site_script_write(file));
    const std::string js = read_file(file);
    EXPECT_EQ(js, builtin_site_script());
    for (std::string_view part : {"window.TK_ROOT", "window.KELVORA_ROOT", "window.TK_INDEX", "window.KELVORA_INDEX",
                                  "\"Tidak ditemukan\"", "textContent", "\"sel\"", "lightbox", "tabpanel", "30"})
        EXPECT_NE(js.find(part), std::string::npos) << part;
    // Results are set as text, never parsed as markup.
    EXPECT_EQ(js.find("innerHTML"), std::string::npos);
}

struct Entry {
    std::string slug, name, common, family, alts;
};

TEST(SearchDataTest, CompactJsonInTheScriptGlobal) {
    const std::vector<Entry> entries = {
        {"rafflesia_arnoldii", "Rafflesia arnoldii", "Padma \"raksasa\"", "Rafflesiaceae", "Bunga bangkai\tx"},
        {"cafe", "Coffea café <b>", "", "", ""},
    };
    const std::string text = search_data_text(search_index_to_json(entries));
    EXPECT_EQ(text,
              "window.TK_INDEX = [{\"a\":\"Bunga bangkai\\tx\",\"c\":\"Padma \\\"raksasa\\\"\",\"f\":\"Rafflesiaceae\","
              "\"n\":\"Rafflesia arnoldii\",\"s\":\"rafflesia_arnoldii\"},{\"a\":\"\",\"c\":\"\",\"f\":\"\","
              "\"n\":\"Coffea café <b>\",\"s\":\"cafe\"}];");
    EXPECT_EQ(search_data_text({}), "window.TK_INDEX = [];");
}

}  // namespace
}  // namespace tk
