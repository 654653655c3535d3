// The built-in page templates of the three presets, compiled by the real
// template engine and rendered with page variables of the shape the site
// driver hands them.
#include "export/site/builtin_templates.h"

#include <gtest/gtest.h>

#include "export/site/template/template_env.h"
#include "export/site/template_pack.h"
#include "html/html_text.h"
#include "lib/json.h"

namespace tk {
namespace {

// Most tests loop over these names, so a preset added here is at once held to the shared
// expectations. Differences between presets are written as comparisons with the name inside the
// loops.
const char* const kPresets[] = {"modern", "rimbara", "editorial"};

// The environment of one preset with the two filters the site adds.
std::unique_ptr<tpl::Environment> preset_env(std::string_view preset) {
    // Builds a new environment for one preset. The rank filter is a small substitute that
    // translates two ranks and passes others through unchanged; the tag filter uses the real
    // html_to_text.
    auto env = std::make_unique<tpl::Environment>();
    env->add_text_filter("rank_label", [](std::string_view rank) {
        return rank == "species" ? std::string("Spesies") : rank == "genus" ? std::string("Genus") : std::string(rank);
    });
    env->add_text_filter("striptags", [](std::string_view html) { return html_to_text(html); });
    // Templates are registered under their plain file names, the same names the tests later pass
    // to render. A syntax error shows up here with the preset and the file, before any page is
    // rendered.
    for (const char* file : {"base.html", "sheet.html", "index.html", "glossary.html"}) {
        auto text = builtin_page_text(preset, file);
        EXPECT_TRUE(text) << preset << " " << file;
        auto added = env->add_template(file, *text);
        EXPECT_TRUE(added) << preset << " " << file << ": " << added.error().text();
    }
    return env;
}

// The title contains angle brackets so that missing escaping is visible in the rendered page. The
// keys "single" and "inline_css" are absent, not false or empty, unless a single page is asked
// for.
OrderedJson site_json(bool single = false) {
    OrderedJson site = {{"title", "Flora <Uji>"}, {"subtitle", "Subjudul"}, {"author", "Tim"}, {"year", "2026"},
                        {"accent", "#123456"}, {"template", "modern"}, {"has_glossary", true}};
    if (single) site["single"] = true, site["inline_css"] = "body{}";
    return site;
}

// The spectrogram is filled for audio and the poster for video; otherwise both are empty strings,
// so a template can test them without the key being absent. The type is wrapped in std::string
// because comparing two char pointers would compare addresses.
OrderedJson medium(const char* type, const char* out, const char* caption) {
    return {{"id", 1}, {"media_type", type}, {"out", out}, {"caption", caption}, {"credit", "Foto: Ani"},
            {"file_name", out}, {"spectrogram", std::string(type) == "audio" ? "spek.png" : ""},
            {"poster", std::string(type) == "video" ? "poster.jpg" : ""}};
}

// The identifiers 123, 456, 789 and 1-1 all differ, so an expected link also proves that the right
// field went into the right address.
OrderedJson taxon_json() {
    return {{"id", 5}, {"rank", "species"}, {"scientificName", "Rafflesia arnoldii"}, {"authorship", "R.Br."},
            {"family", "Rafflesiaceae"}, {"iucnCategory", "CR"}, {"nameCheckStatus", "valid"},
            {"nameCheckSource", "POWO"}, {"powoId", "123"}, {"gbifKey", "456"}, {"wormsId", "789"},
            {"ipniId", "1-1"}, {"author", ""}, {"description", ""}};
}

// A full sheet: every optional part present.
OrderedJson full_sheet(bool single = false) {
    // Lists are spelled with OrderedJson::array because a bare brace list made up of pairs that
    // start with a string would turn into an object.
    OrderedJson s = {
        {"taxon", taxon_json()},
        {"lineage", OrderedJson::array({OrderedJson::array({1, "Rafflesia", "genus"})})},
        {"vernacular", OrderedJson::array({{{"name", "Padma raksasa"}, {"region", "Sumatra"}, {"language", "id"}}})},
        {"synonyms", OrderedJson::array({{{"name", "Rafflesia titan"}, {"authorship", "Jack"}}})},
        {"sections", OrderedJson::array({{{"plain", "Bunga terbesar"}}})},
        {"references", OrderedJson::array({{{"citation", "Brown 1821"}, {"doi", "10.1/x"}, {"url", ""}}})},
        {"occurrences", OrderedJson::array({{{"eventDate", "2020-01-02"}, {"locality", "Bengkulu"},
                                             {"province", "Bengkulu"}, {"latitude", -3.5}, {"longitude", 102.2},
                                             {"recordedBy", "Ani"}}})},
        {"status", {{"p106No", 12}, {"p106Name", "Padma"}, {"citesAppendix", "II"}, {"citesName", "Lampiran II"}}},
    };
    // One medium of each type, so that the image, audio, video and document branches all run. The
    // first caption holds markup.
    OrderedJson media = OrderedJson::array({medium("image", "a.jpg", "<b>Bunga</b> mekar"),
                                            medium("audio", "b.mp3", ""), medium("video", "c.mp4", ""),
                                            medium("document", "d.pdf", "")});
    // Topic id 7 becomes the anchor "t7". The html value is already finished markup, with its
    // link, and must reach the page unescaped.
    OrderedJson sections = OrderedJson::array({{{"topic_id", 7}, {"title", "Morfologi"}, {"hide_heading", false},
                                                {"color", "#aa0000"}, {"html", "<p>Bunga <a class=\"tx\" href=\"x.html\">X y</a></p>"},
                                                {"plain", "Bunga"}, {"media", OrderedJson::array({medium("image", "e.jpg", "")})}}});
    // The root is prefixed to addresses: "../" turns media/a.jpg into ../media/a.jpg for a sheet
    // one folder down. A single page stands on its own, so its root is empty.
    return {{"site", site_json(single)}, {"root", single ? "" : "../"}, {"s", s},
            {"name_html", "<i>Rafflesia</i> <i>arnoldii</i>"}, {"media", media}, {"sections", sections},
            {"children", OrderedJson::array({{{"slug", "r_a_x"}, {"name_html", "<i>R.</i>"}, {"rank", "species"}}})},
            {"prev", {{"slug", "p"}, {"name", "Prev name"}}}, {"next", {{"slug", "n"}, {"name", "Next name"}}}};
}

// A sheet with nothing but the name.
OrderedJson bare_sheet() {
    // Lists are empty and the status is null, but the keys all exist, as they do for a full sheet.
    // The taxon keeps its family, its category and its outside identifiers.
    OrderedJson s = {{"taxon", taxon_json()}, {"lineage", OrderedJson::array()}, {"vernacular", OrderedJson::array()},
                     {"synonyms", OrderedJson::array()}, {"sections", OrderedJson::array()},
                     {"references", OrderedJson::array()}, {"occurrences", OrderedJson::array()}, {"status", nullptr}};
    // The raw name needs escaping by the template, while name_html below is handed over already
    // escaped. Both must come out as &lt;aneh&gt;, escaped once and not twice.
    s["taxon"]["scientificName"] = "Nama <aneh>";
    return {{"site", site_json()}, {"root", "../"}, {"s", s}, {"name_html", "Nama &lt;aneh&gt;"},
            {"media", OrderedJson::array()}, {"sections", OrderedJson::array()}, {"children", OrderedJson::array()},
            {"prev", nullptr}, {"next", nullptr}};
}

bool has(std::string_view html, std::string_view part) { return html.find(part) != std::string::npos; }

// Runs the same expectations over the three presets. They share no layout, so the parts looked for
// are short fragments that hold whatever surrounds them.
TEST(BuiltinTemplatesTest, FullSheetOfEveryPreset) {
    for (const char* preset : kPresets) {
        SCOPED_TRACE(preset);
        auto env = preset_env(preset);
        auto html = env->render("sheet.html", full_sheet());
        ASSERT_TRUE(html) << html.error().text();
        // Several parts trace back to one value: the DOI 10.1/x gives both a link address and a
        // visible "doi:" text, and locality and province are joined to "Bengkulu, Bengkulu". The
        // description is "Bunga terbesar", from the sections inside s; the separate list of
        // rendered sections holds the plain text "Bunga".
        for (std::string_view part :
             {"<title>Rafflesia arnoldii — Flora &lt;Uji&gt;</title>", "<i>Rafflesia</i> <i>arnoldii</i>",
              "id=\"q\"", "id=\"results\"", "class=\"zoom\" href=\"../media/a.jpg\"", "class=\"spec\"",
              "src=\"../media/spek.png\"", "preload=\"metadata\"", "poster=\"../media/poster.jpg\"", "📄 d.pdf",
              "id=\"t7\"", "<a class=\"tx\" href=\"x.html\">X y</a>", "Takson di bawahnya", "href=\"r_a_x.html\"",
              "Catatan", "2020-01-02", "Bengkulu, Bengkulu", "https://doi.org/10.1/x", "doi:10.1/x",
              "https://powo.science.kew.org/taxon/123", "https://www.gbif.org/species/456",
              "https://www.ipni.org/n/1-1", "Padma raksasa", "Dilindungi", "CITES II", "iucn-CR", "Sinonim",
              "window.TK_ROOT = \"../\"", "../assets/search-data.js", "../assets/app.js",
              "Dibuat dengan Tanakora", "Prev name", "Next name",
              "content=\"Bunga terbesar\""})
            EXPECT_TRUE(has(*html, part)) << part;
        // Comments of the template never reach the page.
        EXPECT_FALSE(has(*html, "{#"));
        // Every preset but editorial links WoRMS.
        EXPECT_EQ(has(*html, "marinespecies.org/aphia.php?p=taxdetails&amp;id=789"), std::string(preset) != "editorial");
    }
}

TEST(BuiltinTemplatesTest, BareSheetHasNoEmptySections) {
    for (const char* preset : kPresets) {
        SCOPED_TRACE(preset);
        auto env = preset_env(preset);
        auto html = env->render("sheet.html", bare_sheet());
        ASSERT_TRUE(html) << html.error().text();
        // The list mixes headings with class names, so an empty wrapper left behind without its
        // heading fails as well.
        for (std::string_view part : {"gallery", "Sinonim", "Catatan", "Referensi", "Klasifikasi", "crumbs",
                                      "Takson di bawahnya", "ed-hero-img", "Galeri", "class=\"zoom\""})
            EXPECT_FALSE(has(*html, part)) << part;
        EXPECT_TRUE(has(*html, "Nama &lt;aneh&gt;"));
        EXPECT_FALSE(has(*html, "<aneh>"));
        // With no section text to draw on, the page description falls back to the scientific name,
        // escaped for use in an attribute.
        EXPECT_TRUE(has(*html, "content=\"Nama &lt;aneh&gt;\""));
    }
}

TEST(BuiltinTemplatesTest, OnlyWebAddressesOfReferencesAreLinks) {
    OrderedJson ctx = bare_sheet();
    // The upper-case scheme checks that the test for a web address ignores case while the address
    // is printed as written. The second address has a scheme that is not a web one, so it must
    // stay visible as plain text after its citation, without becoming a link.
    ctx["s"]["references"] = OrderedJson::array({{{"citation", "A"}, {"doi", ""}, {"url", "HTTPS://contoh.id/a"}},
                                                 {{"citation", "B"}, {"doi", ""}, {"url", "javascript:alert(1)"}}});
    for (const char* preset : kPresets) {
        auto html = preset_env(preset)->render("sheet.html", ctx).value();
        EXPECT_TRUE(has(html, "<a href=\"HTTPS://contoh.id/a\">HTTPS://contoh.id/a</a>")) << preset;
        EXPECT_TRUE(has(html, "B javascript:alert(1)")) << preset;
        EXPECT_FALSE(has(html, "href=\"javascript:")) << preset;
    }
}

TEST(BuiltinTemplatesTest, EditorialShowsAGalleryOnlyForSeveralMedia) {
    auto env = preset_env("editorial");
    OrderedJson one = bare_sheet();
    // A lone image is shown as the large picture at the top, so a gallery would only repeat it.
    // Both the gallery and the navigation entry pointing to it must go, or the link would lead
    // nowhere.
    one["media"] = OrderedJson::array({medium("image", "solo.jpg", "")});
    auto html = env->render("sheet.html", one).value();
    EXPECT_TRUE(has(html, "class=\"ed-hero-img\" src=\"../media/solo.jpg\""));
    EXPECT_FALSE(has(html, "id=\"galeri\""));
    EXPECT_FALSE(has(html, "#galeri"));
    // A lone audio file cannot serve as the top picture and does not open a gallery either, so
    // this preset does not show it among the sheet's media.
    one["media"] = OrderedJson::array({medium("audio", "solo.mp3", "")});
    html = env->render("sheet.html", one).value();
    EXPECT_FALSE(has(html, "solo.mp3"));
    EXPECT_FALSE(has(html, "ed-hero-img"));
    auto full = env->render("sheet.html", full_sheet()).value();
    EXPECT_TRUE(has(full, "id=\"galeri\""));
    EXPECT_TRUE(has(full, "<a href=\"#galeri\">Galeri</a>"));
}

TEST(BuiltinTemplatesTest, SinglePageLeavesOutSiteParts) {
    for (const char* preset : kPresets) {
        SCOPED_TRACE(preset);
        auto env = preset_env(preset);
        // The full sheet has a previous and a next neighbour, so a missing pager is due to the
        // single flag and not to missing data. Search box, scripts and the stylesheet link go too,
        // since they depend on other files of the site.
        auto html = env->render("sheet.html", full_sheet(true)).value();
        for (std::string_view part : {"id=\"q\"", "id=\"results\"", "TK_ROOT", "app.js", "Jelajahi Spesies",
                                      "rb-tools", "ed-pager", "assets/style.css"})
            EXPECT_FALSE(has(html, part)) << part;
        // The style text must be inserted as it is; escaping it would damage selectors and quotes
        // in a real stylesheet.
        EXPECT_TRUE(has(html, "<style>body{}</style>"));
    }
}

TEST(BuiltinTemplatesTest, AccentOfTheExportExceptForRimbara) {
    const struct {
        // Null means that the export's accent must not appear anywhere in the page.
        const char* preset;
        const char* accent_rule;
    } cases[] = {{"modern", "--accent: #123456;"}, {"editorial", "--ed-accent: #123456;"}, {"rimbara", nullptr}};
    for (const auto& c : cases) {
        auto html = preset_env(c.preset)->render("sheet.html", full_sheet()).value();
        if (c.accent_rule) EXPECT_TRUE(has(html, c.accent_rule)) << c.preset;
        else EXPECT_FALSE(has(html, "#123456")) << c.preset;
    }
    EXPECT_TRUE(has(builtin_preset_css("rimbara"), "--accent: var(--rb-green2)"));
    // In CSS the second argument of var() applies when the property is not set, so #e07a2e is used
    // where a page gives no --ed-accent.
    EXPECT_TRUE(has(builtin_preset_css("editorial"), "var(--ed-accent, #e07a2e)"));
}

// The name goes into name_html without escaping, so pass names free of markup characters. A null
// thumb makes the index use its placeholder, which the test finds as class "ph".
OrderedJson entry(const char* slug, const char* name, const char* family) {
    return {{"id", 1}, {"slug", slug}, {"name", name}, {"name_html", std::string("<i>") + name + "</i>"},
            {"common", "Umum"}, {"family", family}, {"thumb", nullptr}, {"alts", ""}};
}

// Models three kinds of index page. Unpaged, az holds both letters with their entries. Paged with
// an empty current letter, az is empty, as on the front page. Paged with "#", it holds that one
// group. There is no data for a paged "A".
OrderedJson index_ctx(bool paged, const std::string& current) {
    OrderedJson a = entry("acacia", "Acacia", "Fabaceae");
    OrderedJson other = entry("x_1", "1-x", "");
    OrderedJson az = OrderedJson::array();
    if (!paged) az = OrderedJson::array({{{"letter", "#"}, {"items", {other}}}, {{"letter", "A"}, {"items", {a}}}});
    if (paged && current == "#") az = OrderedJson::array({{{"letter", "#"}, {"items", {other}}}});
    // When paged, a family keeps its name and its count of 1 but loses its items, so the count
    // cannot be taken from the length of the list.
    OrderedJson families = OrderedJson::array({{{"name", "Fabaceae"}, {"count", 1},
                                                {"items", paged ? OrderedJson::array() : OrderedJson::array({a})}}});
    return {{"site", site_json()}, {"root", ""}, {"count", 2}, {"letters", {"#", "A"}}, {"paged", paged},
            {"current", current}, {"az", az}, {"families", families},
            {"letter_files", {{"#", "indeks-lain.html"}, {"A", "indeks-a.html"}}}};
}

TEST(BuiltinTemplatesTest, IndexPages) {
    for (const char* preset : kPresets) {
        SCOPED_TRACE(preset);
        auto env = preset_env(preset);
        auto whole = env->render("index.html", index_ctx(false, "")).value();
        for (std::string_view part :
             {"data-tab=\"az\"", "data-tab=\"fam\"", "id=\"tab-az\"", "id=\"tab-fam\"",
              "aria-labelledby=\"tabbtn-fam\" hidden",
              "role=\"tab\" id=\"tabbtn-az\" aria-selected=\"true\" aria-controls=\"tab-az\"", "name=\"description\"",
              "href=\"#L-A\"", "id=\"L-A\"", "href=\"spesies/acacia.html\"", "<i>Acacia</i>", "class=\"ph\"", "open",
              "id=\"q\"", "assets/app.js"})
            EXPECT_TRUE(has(whole, part)) << part;
        auto paged = env->render("index.html", index_ctx(true, "")).value();
        // The page of names without a letter is linked by its file name:
        // a "#" in it would cut the link at the fragment.
        EXPECT_TRUE(has(paged, "href=\"indeks-lain.html\"")) << paged;
        EXPECT_TRUE(has(paged, "href=\"indeks-a.html\""));
        EXPECT_FALSE(has(paged, "indeks-#"));
        // The paged families have no items to show, so no family block may start out opened.
        EXPECT_FALSE(has(paged, " open>"));
        EXPECT_EQ(has(paged, "Pilih huruf di atas, atau gunakan kotak pencarian."), std::string(preset) == "modern");
        // On a letter's own page the link to that letter is marked as current, and its entries are
        // listed.
        auto letter = env->render("index.html", index_ctx(true, "#")).value();
        EXPECT_TRUE(has(letter, "href=\"indeks-lain.html\" class=\"cur\""));
        EXPECT_TRUE(has(letter, "spesies/x_1.html"));
    }
}

TEST(BuiltinTemplatesTest, GlossaryPage) {
    OrderedJson term = {{"term", "Epifit"}, {"anchor", "g1-epifit"}, {"definition", "<p>Menumpang</p>"},
                        {"alias", nullptr}, {"alias_anchor", nullptr},
                        {"media", OrderedJson::array({medium("image", "g.jpg", "Contoh")})}};
    // An alias has no definition of its own; the page shows a reference to the main term, linked
    // by alias_anchor.
    OrderedJson alias = {{"term", "Epifita"}, {"anchor", "g1-epifita"}, {"definition", ""}, {"alias", "Epifit"},
                         {"alias_anchor", "g1-epifit"}, {"media", OrderedJson::array()}};
    // Set id 1 and letter E give the group anchor "G1-E". The capital G keeps it distinct from
    // term anchors such as "g1-epifit", as ids are case-sensitive.
    OrderedJson set = {{"id", 1}, {"name", "Umum"}, {"groups", {{{"letter", "E"}, {"items", {term, alias}}}}}};
    OrderedJson ctx = {{"site", site_json()}, {"root", ""}, {"sets", {set}}};
    for (const char* preset : kPresets) {
        SCOPED_TRACE(preset);
        auto env = preset_env(preset);
        auto html = env->render("glossary.html", ctx).value();
        for (std::string_view part : {"<title>Glosarium — Flora &lt;Uji&gt;</title>", "href=\"#G1-E\"", "id=\"G1-E\"",
                                      "<dt id=\"g1-epifit\">Epifit</dt>", "<p>Menumpang</p>",
                                      "Lihat <a href=\"#g1-epifit\">Epifit</a>", "src=\"media/g.jpg\"", "Contoh"})
            EXPECT_TRUE(has(html, part)) << part;
        // One set: no set heading.
        EXPECT_FALSE(has(html, "class=\"set\""));
        // A copy, so that ctx still has one set when the next preset is tested. The second set has
        // no groups, yet its heading must appear.
        OrderedJson two = ctx;
        two["sets"].push_back({{"id", 2}, {"name", "Lain"}, {"groups", OrderedJson::array()}});
        EXPECT_TRUE(has(env->render("glossary.html", two).value(), "<h2 class=\"set\">Lain</h2>"));
    }
}

TEST(BuiltinTemplatesTest, EmbeddedTexts) {
    EXPECT_TRUE(builtin_default_css().starts_with("/* Tanakora — gaya situs halaman informasi */\n"));
    EXPECT_TRUE(builtin_preset_css("modern").empty());
    // A preset's template.json describes the pack and is not a page, so asking for it yields
    // nothing.
    EXPECT_FALSE(builtin_page_text("modern", "template.json"));
    // Rimbara shares modern's glossary page but has its own base, so a change to the modern
    // glossary template changes both presets.
    EXPECT_EQ(*builtin_page_text("rimbara", "glossary.html"), *builtin_page_text("modern", "glossary.html"));
    EXPECT_NE(*builtin_page_text("rimbara", "base.html"), *builtin_page_text("modern", "base.html"));
    // 18 rules, each with a subset comment, swap display and a woff2 source.
    const std::string fonts(builtin_font_css());
    size_t rules = 0;
    // Each search starts one character after the last hit; starting at the hit itself would find
    // it again and never end.
    for (size_t at = fonts.find("@font-face"); at != std::string::npos; at = fonts.find("@font-face", at + 1)) ++rules;
    EXPECT_EQ(rules, 18u);
    // Every embedded font must be named by the stylesheet and begin with "wOF2", the signature of
    // the WOFF2 format. There are 14 files for 18 rules, so the rule count and the file count are
    // checked separately.
    for (const auto& [name, bytes] : site_font_files()) {
        EXPECT_TRUE(has(fonts, "url(fonts/" + std::string(name) + ") format('woff2')")) << name;
        // Stops the test before the signature is read from a file that is too short to hold one.
        ASSERT_GE(bytes.size(), 4u) << name;
        EXPECT_EQ(bytes.substr(0, 4), "wOF2") << name;
    }
    EXPECT_EQ(site_font_files().size(), 14u);
    const std::string licence(builtin_font_licence());
    EXPECT_TRUE(licence.ends_with("Font boleh dipakai, disertakan, dan didistribusikan ulang bersama perangkat lunak\n"
                                  "(termasuk komersial), tetapi tidak boleh dijual tersendiri.\n"));
    // The count includes the final line break, so the text has exactly four lines, the last two
    // being those compared above.
    EXPECT_EQ(std::count(licence.begin(), licence.end(), '\n'), 4);
    for (const auto& [name, text] : site_font_licences()) EXPECT_TRUE(has(text, "SIL OPEN FONT LICENSE")) << name;
}

}  // namespace
}  // namespace tk
