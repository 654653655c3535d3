// Template packs on disk: the manifest, user templates in the user
// template folder, how an id resolves, the built-in files, and the id and
// order rules of the template list.
#include "export/site/template_pack.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "export/site/builtin_templates.h"
#include "export/site/template_resolve.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::TempDir;
using testing::write_file;

// Points the user template folder at a fresh folder for one test.
class UserTemplates : public ::testing::Test {
protected:
    // The last argument of setenv makes it overwrite, so a value already in the environment cannot
    // leak into a test. gtest builds a new fixture object for each test, so dir_ exists before
    // SetUp runs and is not shared between tests.
    void SetUp() override { setenv("TK_TEMPLATE_DIR", dir_.path().c_str(), 1); }
    void TearDown() override { unsetenv("TK_TEMPLATE_DIR"); }
    // Writes only the manifest, so page files must be added separately. Calling it again with the
    // same id replaces the manifest and leaves other files in the folder alone.
    void make(const std::string& id, const std::string& manifest) { write_file(dir_ / id / "template.json", manifest); }
    TempDir dir_;
};

TEST(TemplateManifestTest, Parse) {
    // 4294967295 is the largest uint32_t; one more must be refused, not wrapped to 0. A repeated
    // key, a wrong type and the lone byte 0xff, which is not UTF-8, also refuse the manifest,
    // while the unknown key "lain" is ignored. Where valid is false, versi is not compared.
    const struct {
        const char* text;
        bool valid;
        uint32_t versi;
    } cases[] = {
        {"{}", true, 0},
        {R"({"nama":"A","deskripsi":"B","dasar":"rimbara","aksen":"#fff","versi":4294967295,"lain":[1]})", true,
         4294967295u},
        {R"({"nama":"A","nama":"B"})", false, 0},
        {R"({"nama":3})", false, 0},
        {R"({"versi":-1})", false, 0},
        {R"({"versi":4294967296})", false, 0},
        {R"({"versi":1.5})", false, 0},
        {R"({"versi":"1"})", false, 0},
        {"[]", false, 0},
        {"{", false, 0},
        {"{\"nama\":\"\xff\"}", false, 0},
    };
    for (const auto& c : cases) {
        auto m = template_manifest_parse(c.text);
        EXPECT_EQ(m.has_value(), c.valid) << c.text;
        if (m) EXPECT_EQ(m->versi, c.versi) << c.text;
    }
}

TEST(TemplateManifestTest, WrittenPretty) {
    // The quotes in the name make the test cover escaping in both directions: written as \" in the
    // text, then read back to the same name.
    Manifest m{"Hutan \"saya\"", "Satu baris", "rimbara", "#316231", 3};
    const std::string text = template_manifest_to_json(m);
    EXPECT_EQ(text,
              "{\n  \"nama\": \"Hutan \\\"saya\\\"\",\n  \"deskripsi\": \"Satu baris\",\n  \"dasar\": \"rimbara\",\n"
              "  \"aksen\": \"#316231\",\n  \"versi\": 3\n}");
    auto back = template_manifest_parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->nama, m.nama);
    EXPECT_EQ(back->versi, 3u);
}

TEST_F(UserTemplates, InfoRepairsValues) {
    // Bad values are replaced one by one, not refused. A blank name becomes the folder's id, but "
    // Hutan " keeps its spaces. "Editorial" is not "editorial", so the base becomes modern. The
    // accent must be "#" and six hex digits: "#abcdefg" has seven characters after the "#", so it
    // falls back to the accent of its base, editorial.
    const struct {
        const char* manifest;
        const char* name;
        const char* base;
        const char* accent;
    } cases[] = {
        {"{}", "t1", "modern", "#c85a12"},
        {R"({"nama":"  ","dasar":"Editorial","aksen":"#ABCDEF"})", "t1", "modern", "#ABCDEF"},
        {R"({"nama":" Hutan ","dasar":"editorial","aksen":"#abcdefg"})", " Hutan ", "editorial", "#e07a2e"},
        {R"({"dasar":"rimbara","aksen":"abcdef"})", "t1", "rimbara", "#316231"},
        {R"({"dasar":"rimbara","aksen":"#abc"})", "t1", "rimbara", "#316231"},
    };
    for (const auto& c : cases) {
        // Each round rewrites the same folder, so the loader has to read the disk on every call; a
        // result remembered by id would fail the second row.
        make("t1", c.manifest);
        auto loaded = user_template_load("t1");
        ASSERT_TRUE(loaded) << c.manifest;
        EXPECT_EQ(loaded->first.name, c.name) << c.manifest;
        EXPECT_EQ(loaded->first.base, c.base) << c.manifest;
        EXPECT_EQ(loaded->first.accent, c.accent) << c.manifest;
        EXPECT_FALSE(loaded->first.builtin);
        EXPECT_EQ(loaded->second, dir_ / "t1");
    }
}

TEST_F(UserTemplates, FilesInCanonicalOrder) {
    make("t2", "{}");
    // style.css is written before base.html, so the expected order cannot come from the order of
    // creation.
    write_file(dir_ / "t2" / "style.css", "x");
    write_file(dir_ / "t2" / "base.html", "x");
    write_file(dir_ / "t2" / "catatan.txt", "x");
    // A folder with a page's name is not listed as a file, while the symlink to a regular file
    // below is.
    std::filesystem::create_directories(dir_ / "t2" / "sheet.html");
    std::filesystem::create_symlink(dir_ / "t2" / "base.html", dir_ / "t2" / "index.html");
    auto info = user_template_load("t2").value().first;
    EXPECT_EQ(info.files, (std::vector<std::string>{"base.html", "index.html", "style.css"}));
    const OrderedJson j = template_info_to_json(info);
    std::vector<std::string> keys;
    // OrderedJson keeps insertion order, so this pins the order in which the keys are written; a
    // plain nlohmann::json would hand them back sorted.
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "base", "accent", "builtin", "files", "path"}));
    EXPECT_EQ(j["path"], (dir_ / "t2").string());
}

TEST_F(UserTemplates, WhichFoldersAreTemplates) {
    // The folders named after built-in presets hold valid manifests and still do not load as user
    // templates. The match is case-sensitive, so "Modern" does load.
    for (const char* id : {"Modern", "modern", "rimbara", ".DS_Store", "my_template", "ok-1"}) make(id, "{}");
    make("dup", R"({"nama":"a","nama":"b"})");
    // A folder without a manifest is not a template.
    std::filesystem::create_directories(dir_ / "empty");
    const struct {
        const char* id;
        bool user;
    } cases[] = {{"Modern", true}, {"ok-1", true}, {"modern", false}, {"rimbara", false}, {".DS_Store", false},
                 {"my_template", false}, {"dup", false}, {"empty", false}, {"tidak-ada", false}, {"", false},
                 {"../ok-1", false}};
    for (const auto& c : cases) EXPECT_EQ(user_template_load(c.id).has_value(), c.user) << c.id;
}

TEST_F(UserTemplates, Resolve) {
    make("gelap", R"({"dasar":"editorial"})");
    make("rusak", R"({"dasar":1})");
    // Resolving gives no error: an unknown id, an empty one or a folder with an unreadable
    // manifest ends at modern with no folder. "gelap" keeps its folder and takes its preset from
    // "dasar".
    const struct {
        const char* id;
        const char* preset;
        bool folder;
    } cases[] = {{"klasik", "modern", false},  {"ringkas", "modern", false}, {"tidak-ada", "modern", false},
                 {"", "modern", false},        {"editorial", "editorial", false}, {"rimbara", "rimbara", false},
                 {"gelap", "editorial", true}, {"rusak", "modern", false}};
    for (const auto& c : cases) {
        const TemplateResolved r = template_resolve(c.id);
        EXPECT_EQ(r.preset, c.preset) << c.id;
        EXPECT_EQ(r.folder.has_value(), c.folder) << c.id;
        // The resolved preset must be an id that template_preset finds as itself, so callers can
        // look it up directly.
        EXPECT_EQ(template_preset(r.preset).id, c.preset) << c.id;
    }
}

TEST(TemplatePresetTest, BuiltinFiles) {
    // The stylesheet is built by joining: the default CSS and a newline, then the preset's own CSS
    // for presets other than modern.
    EXPECT_EQ(*builtin_template_file("modern", "style.css"), std::string(builtin_default_css()) + "\n");
    EXPECT_EQ(*builtin_template_file("rimbara", "style.css"),
              std::string(builtin_default_css()) + "\n" + std::string(builtin_preset_css("rimbara")));
    // A page the preset lacks comes from modern, and so do the pages of the unknown id "klasik".
    EXPECT_EQ(*builtin_template_file("rimbara", "glossary.html"), *builtin_page_text("modern", "glossary.html"));
    EXPECT_EQ(*builtin_template_file("klasik", "base.html"), *builtin_page_text("modern", "base.html"));
    EXPECT_FALSE(builtin_template_file("modern", "template.json"));
    const auto& presets = template_presets();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].id, "modern");
    EXPECT_FALSE(presets[0].web_fonts);
    EXPECT_TRUE(presets[1].web_fonts && presets[2].web_fonts);
    // The look in our own words; no outside website is named.
    EXPECT_EQ(presets[1].description, "Hijau hutan, galeri krem di samping — bergaya buku flora lapangan");
}

TEST_F(UserTemplates, FilesForExport) {
    auto editorial = template_files_get("editorial");
    ASSERT_TRUE(editorial);
    EXPECT_EQ(editorial->first.versi, 1u);
    EXPECT_EQ(editorial->first.nama, "Editorial");
    // The files come as pairs of name and text. ASSERT stops the test here, because the next line
    // indexes the fifth pair.
    ASSERT_EQ(editorial->second.size(), 5u);
    EXPECT_EQ(editorial->second[4].first, "style.css");

    // Unlike template_resolve, which turns these ids into modern, fetching files for export
    // refuses them.
    for (const char* id : {"klasik", "tidak-ada"}) {
        auto missing = template_files_get(id);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().text(), fmt::format("Template \"{}\" tidak ditemukan", id));
    }

    make("milik", R"({"nama":"Milik","dasar":"Bukan"})");
    write_file(dir_ / "milik" / "sheet.html", "<p>lembar</p>");
    auto own = template_files_get("milik");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->first.dasar, "Bukan");  // as stored, not repaired
    // Only the page file in the folder is returned: the manifest is not counted as a file, and
    // pages of a base are not filled in.
    ASSERT_EQ(own->second.size(), 1u);
    EXPECT_EQ(own->second[0].second, "<p>lembar</p>");

    // One file that is not valid UTF-8 refuses the whole template, though sheet.html beside it is
    // still good, and the error names the bad file.
    write_file(dir_ / "milik" / "base.html", "\xff\xfe");
    auto bad = template_files_get("milik");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().text().find("base.html"), std::string::npos) << bad.error().text();
}

TEST(TemplateIdTest, Slugify) {
    // Each run of characters outside ASCII letters and digits becomes one "-", and a leading or
    // trailing one is dropped. Both bytes of "é" fall in one run, giving "sp-ciale". Ids stop at
    // 40 characters: three groups of ten with their dashes make 33, leaving room for "abcdefg".
    // Trimming comes before the cut, so in the last row 33 + 6 + 1 ends on the dash. A name with
    // nothing left becomes "template".
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"Template Hutan (saya)", "template-hutan-saya"},
        {"Édition spéciale", "dition-sp-ciale"},
        {"!!! ...", "template"},
        {"", "template"},
        {"ÀB", "b"},
        {"abcdefghij abcdefghij abcdefghij abcdefghij", "abcdefghij-abcdefghij-abcdefghij-abcdefg"},
        // The cut can leave a "-" at the end.
        {"abcdefghij abcdefghij abcdefghij abcdef xy", "abcdefghij-abcdefghij-abcdefghij-abcdef-"},
    };
    for (const auto& c : cases) EXPECT_EQ(template_id_slugify(c.name), c.id) << c.name;
}

TEST(TemplateIdTest, SortByLowerCasedName) {
    auto info = [](const char* name, const char* id) {
        TemplateInfo t;
        t.name = name;
        t.id = id;
        return t;
    };
    // Comparing raw bytes would put "Alpha" and "Zebra" first. "alpha" and "Alpha" are equal once
    // lower-cased and stay in the order 4, 5; "alp" precedes both as their prefix.
    auto sorted = templates_sort({info("zz", "1"), info("beta", "2"), info("Zebra", "3"), info("alpha", "4"),
                                  info("Alpha", "5"), info("alp", "6")});
    std::vector<std::string> ids;
    for (const auto& t : sorted) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"6", "4", "5", "2", "3", "1"}));
}

}  // namespace
}  // namespace tk
