// The auto-linker against a real project database: which taxa and terms
// become patterns, and how one fragment is rewritten with them.
#include "export/site/autolink.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::TempDir;

// Positional fields: kind, address, taxon id, title. The id is what auto_link compares with its
// self argument, so a page never links to itself. The title stays empty, and the expected taxon
// links carry no title attribute.
AutoLinkTarget taxon(int64_t id, std::string slug) {
    return {AutoLinkTarget::Kind::taxon, slug + ".html", id, {}};
}
// Terms carry taxon id 0 and are told apart by address instead: two patterns with the same anchor
// count as one target. The title is given here as raw text, because the escaping of quotes and
// angle brackets is part of what the cases check in the output.
AutoLinkTarget term(std::string anchor, std::string title) {
    return {AutoLinkTarget::Kind::term, "../glosarium.html#" + anchor, 0, std::move(title)};
}

// Rafflesia arnoldii (1), its abbreviation, the tiger (2) and its subspecies
// (3), and a glossary term with an alias sharing its anchor.
LinkIndex sample_index() {
    // Order matters: "P. tigris" is added for taxon 2 and again for taxon 3, and the first one
    // must win. The "amp" term is there so that a pattern exists which could match inside "&amp;"
    // and break the reference.
    return link_index_from({
        {"R. arnoldii", taxon(1, "rafflesia_arnoldii")},
        {"Rafflesia arnoldii", taxon(1, "rafflesia_arnoldii")},
        {"P. tigris", taxon(2, "panthera_tigris")},
        {"Panthera tigris", taxon(2, "panthera_tigris")},
        {"P. tigris", taxon(3, "panthera_tigris_sumatrae")},
        {"Panthera tigris sumatrae", taxon(3, "panthera_tigris_sumatrae")},
        {"epifit", term("g1-epifit", "Tumbuhan yang menumpang \"tanpa\" <merugikan>")},
        {"epifita", term("g1-epifit", "Tumbuhan yang menumpang \"tanpa\" <merugikan>")},
        {"amp", term("g1-amp", "bukan entitas")},
    });
}

// Expected markup for a first mention by full name. The link sits directly around the matched
// text, so inside an italic element it ends up within the italics.
const std::string kRaff = "<a class=\"tx\" href=\"rafflesia_arnoldii.html\">Rafflesia arnoldii</a>";

TEST(AutoLinkTest, RewritesFragments) {
    const LinkIndex index = sample_index();
    // The field self is the taxon whose page holds the fragment. Both 9 and -1 match no taxon of
    // the sample index, so nothing is held back as a self link; the one case with 1 is Rafflesia
    // arnoldii's own page.
    struct Case {
        const char* what;
        std::string html;
        int64_t self;
        std::string want;
    };
    // Three outcomes need tracing. A stray closing tag takes the link depth to -1 and the
    // following opening tag brings it back to 0, so the name counts as outside a link. In
    // "epifitnya, epifita" the first match is refused because a letter follows it, which leaves
    // the shared address free for the alias. Word boundaries go by character, not by byte: "é"
    // blocks a match, while an em dash or a no-break space, also multi-byte in UTF-8, allows it.
    const Case cases[] = {
        {"only the first of three mentions", "<p>Rafflesia arnoldii dan Rafflesia arnoldii serta R. arnoldii.</p>", 9,
         std::string("<p>") + kRaff + " dan Rafflesia arnoldii serta R. arnoldii.</p>"},
        {"never its own page", "<p>Rafflesia arnoldii</p>", 1, "<p>Rafflesia arnoldii</p>"},
        {"a letter after the name", "Rafflesia arnoldiiana lalu Rafflesia arnoldii.", 9,
         std::string("Rafflesia arnoldiiana lalu ") + kRaff + "."},
        {"a digit after the name", "Rafflesia arnoldii2", 9, "Rafflesia arnoldii2"},
        {"an accented letter after the name", "Rafflesia arnoldiié", 9, "Rafflesia arnoldiié"},
        {"an accented letter before the name", "éRafflesia arnoldii", 9, "éRafflesia arnoldii"},
        {"an em dash after the name", "Rafflesia arnoldii—bunga", 9, kRaff + "—bunga"},
        {"a no-break space after the name", "Rafflesia arnoldii\u00a0ini", 9, kRaff + "\u00a0ini"},
        {"case matters", "rafflesia arnoldii", 9, "rafflesia arnoldii"},
        {"the longest pattern at a position wins", "Panthera tigris sumatrae", 9,
         "<a class=\"tx\" href=\"panthera_tigris_sumatrae.html\">Panthera tigris sumatrae</a>"},
        {"an abbreviation shared by two taxa goes to the first added", "P. tigris", 9,
         "<a class=\"tx\" href=\"panthera_tigris.html\">P. tigris</a>"},
        {"inside an existing link", "<a href=\"x\">Rafflesia arnoldii</a>", 9, "<a href=\"x\">Rafflesia arnoldii</a>"},
        {"a name filling an italic element", "<i>Rafflesia arnoldii</i>", 9, std::string("<i>") + kRaff + "</i>"},
        {"a genus alone in italics splits the name", "<i>Rafflesia</i> arnoldii", 9, "<i>Rafflesia</i> arnoldii"},
        {"abbr tags do not count as links", "<abbr>x</abbr> Rafflesia arnoldii", 9,
         std::string("<abbr>x</abbr> ") + kRaff},
        {"a stray closing tag takes the counter below zero", "</a><a href=\"y\">Rafflesia arnoldii</a>", 9,
         std::string("</a><a href=\"y\">") + kRaff + "</a>"},
        {"inside a tag's attribute", "<img alt=\"Rafflesia arnoldii\">", 9, "<img alt=\"Rafflesia arnoldii\">"},
        {"a lone less-than sign", "a < b", 9, "a < b"},
        {"after a lone less-than sign", "a <Rafflesia arnoldii", 9, std::string("a <") + kRaff},
        {"inside a character reference", "Tom &amp; Jerry &#x61;mp;", 9, "Tom &amp; Jerry &#x61;mp;"},
        {"inside script", "<script>var n = 'Rafflesia arnoldii'; if (a<b) {}</script>Rafflesia arnoldii", 9,
         std::string("<script>var n = 'Rafflesia arnoldii'; if (a<b) {}</script>") + kRaff},
        {"inside style and title", "<style>/* epifit */</style><TITLE>Rafflesia arnoldii</TITLE>", 9,
         "<style>/* epifit */</style><TITLE>Rafflesia arnoldii</TITLE>"},
        {"a term and its alias share one link", "epifit dan epifita", -1,
         "<a class=\"gl\" href=\"../glosarium.html#g1-epifit\"><abbr class=\"gl\" title=\"Tumbuhan yang menumpang "
         "&quot;tanpa&quot; &lt;merugikan&gt;\">epifit</abbr></a> dan epifita"},
        {"a rejected mention does not use up the key", "epifitnya, epifita", -1,
         "epifitnya, <a class=\"gl\" href=\"../glosarium.html#g1-epifit\"><abbr class=\"gl\" title=\"Tumbuhan yang "
         "menumpang &quot;tanpa&quot; &lt;merugikan&gt;\">epifita</abbr></a>"},
        {"no pattern at all", "<p>Tidak ada nama di sini &lt; 3</p>", 9, "<p>Tidak ada nama di sini &lt; 3</p>"},
    };
    // The case name is printed on failure, since the compared strings alone do not tell which rule
    // broke.
    for (const auto& c : cases) EXPECT_EQ(auto_link(index, c.html, c.self), c.want) << c.what;
}

// The record of targets already linked belongs to one call, not to the index. If it were kept in
// the index, the second call would return the text without any link.
TEST(AutoLinkTest, EachFragmentStartsAfresh) {
    const LinkIndex index = sample_index();
    const std::string html = "Rafflesia arnoldii, Rafflesia arnoldii";
    const std::string want = kRaff + ", Rafflesia arnoldii";
    EXPECT_EQ(auto_link(index, html, 9), want);
    EXPECT_EQ(auto_link(index, html, 9), want);
}

// The input mixes a known name, a bare less-than sign, a character reference and the byte 0xff,
// which is not valid UTF-8. Without patterns the output must still be identical byte for byte, so
// nothing may be escaped or repaired on the way.
TEST(AutoLinkTest, IndexWithoutPatternsLeavesBytesAlone) {
    const LinkIndex empty = link_index_from({});
    EXPECT_FALSE(empty.matcher());
    const std::string html = "<p>Rafflesia arnoldii < &amp; \xff</p>";
    EXPECT_EQ(auto_link(empty, html, 1), html);
}

class LinkIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto folder = testing::make_empty_project(dir_.path() / "p");
        // The open flags lack SQLITE_OPEN_CREATE, so the database file must already exist;
        // make_empty_project has to run first.
        conn_ = std::make_unique<db::Connection>(
            db::Connection::open((folder / "data.sqlite").string(), SQLITE_OPEN_READWRITE, 1000).value());
        // The rows cover one rule each: a genus, a name without an epithet, a deleted species, and
        // names longer than two words. Among the terms, 10 is excluded yet is the main term of
        // alias 20, which lives in another set; 11 is marked no_link and 13 has two letters.
        ASSERT_TRUE(conn_->exec(R"(
            INSERT INTO taxon(id, rank, scientific_name) VALUES
              (1, 'species', 'Rafflesia arnoldii'), (2, 'genus', 'Rafflesia'), (3, 'species', 'Rafflesia sp.'),
              (4, 'subspecies', 'Panthera tigris sumatrae'), (5, 'species', 'Panthera tigris'),
              (6, 'species', 'Nepenthes gracilis'), (7, 'variety', 'Ficus benjamina var. nuda');
            UPDATE taxon SET deleted_at = '2024-01-01' WHERE id = 6;
            INSERT INTO glossary_set(id, name) VALUES (1, 'Umum'), (2, 'Lain');
            INSERT INTO glossary_term(id, set_id, term, definition, excluded, no_link) VALUES
              (10, 1, 'Epifit', '<p>Tumbuhan <b>menumpang</b></p>', 1, 0),
              (11, 1, 'Daun', '<p>Organ</p>', 0, 1),
              (12, 1, 'Bunga', '<p>Organ reproduksi</p>', 0, 0),
              (13, 1, 'ab', '<p>terlalu pendek</p>', 0, 0);
            INSERT INTO glossary_term(id, set_id, term, definition, alias_of) VALUES
              (20, 2, 'Epifita', '', 10), (21, 1, 'Kembang', '', 12);
        )"));
    }
    // Declared before conn_ so that it is destroyed after it: the connection closes while the
    // folder still exists.
    TempDir dir_;
    std::unique_ptr<db::Connection> conn_;
};

// Pages under the given slugs (each slug is its own slug).
PageSlugs pages_of(std::initializer_list<std::pair<int64_t, const char*>> slugs) {
    // The rank passed here is "species" for every page, even for the genus. A taxon left out of
    // the index is therefore left out because of its database row, not because of its page.
    PageSlugs pages;
    for (const auto& [id, slug] : slugs) pages.assign(id, slug, "species");
    return pages;
}

TEST_F(LinkIndexTest, TaxaOfSpeciesRankWithPages) {
    // All seven taxa get a page, including the genus and the deleted species, so a missing page
    // cannot be the reason why they yield no pattern.
    const PageSlugs pages = pages_of({{1, "rafflesia_arnoldii"},
                                      {2, "rafflesia"},
                                      {3, "rafflesia_sp"},
                                      {4, "pts"},
                                      {5, "pt"},
                                      {6, "ng"},
                                      {7, "fbn"}});
    auto index = link_index_build(*conn_, pages, std::nullopt);
    ASSERT_TRUE(index) << index.error().text();
    // Table order, the abbreviation before the full name; the genus, the
    // deleted taxon and "sp." without an epithet give nothing of their own.
    const std::vector<std::string> want = {"R. arnoldii", "Rafflesia arnoldii", "Rafflesia sp.", "P. tigris",
                                           "Panthera tigris sumatrae", "P. tigris", "Panthera tigris",
                                           "F. benjamina", "Ficus benjamina var. nuda"};
    // Five taxa give nine patterns: two each, except "Rafflesia sp.", which has no abbreviation.
    // An abbreviation is the genus initial plus the second word, so "Ficus benjamina var. nuda"
    // becomes "F. benjamina", and the tiger and its subspecies both produce "P. tigris".
    EXPECT_EQ(index->patterns(), want);
    // Both names of a taxon lead to its one page.
    for (size_t p : {0, 1}) {
        EXPECT_EQ(index->target(p).href, "rafflesia_arnoldii.html");
        EXPECT_EQ(index->target(p).taxon_id, 1);
    }
    // Position 6 is "Panthera tigris" of taxon 5; positions 3 and 4 belong to the subspecies,
    // which comes earlier by id.
    EXPECT_EQ(index->target(6).href, "pt.html");
    // Without a page in this export, no pattern.
    auto fewer = link_index_build(*conn_, pages_of({{5, "pt"}}), std::nullopt).value();
    EXPECT_EQ(fewer.patterns(), (std::vector<std::string>{"P. tigris", "Panthera tigris"}));
    // With the subspecies absent, the species name matches the start of the longer name, because
    // the space after it is a valid word end.
    EXPECT_EQ(auto_link(fewer, "Panthera tigris sumatrae", -1),
              "<a class=\"tx\" href=\"pt.html\">Panthera tigris</a> sumatrae");
}

// The page map is empty throughout, so taxa contribute nothing and each pattern seen here comes
// from the glossary. Whether terms are read at all depends on the optional address.
TEST_F(LinkIndexTest, GlossaryTermsOnlyWithAGlossaryPage) {
    auto without = link_index_build(*conn_, PageSlugs(), std::nullopt).value();
    EXPECT_EQ(without.size(), 0u);
    EXPECT_FALSE(without.matcher());

    auto index = link_index_build(*conn_, PageSlugs(), std::string("../glosarium.html")).value();
    // Excluded, "no link" and two-letter terms stay out; an alias links
    // even though its main term is excluded.
    EXPECT_EQ(index.patterns(), (std::vector<std::string>{"Bunga", "Epifita", "Kembang"}));
    // An alias opens its main term's entry in the main term's set, with the
    // main term's definition as plain text.
    EXPECT_EQ(index.target(1).href, "../glosarium.html#g1-epifit");
    EXPECT_EQ(index.target(1).title, "Tumbuhan menumpang");
    EXPECT_EQ(index.target(2).href, "../glosarium.html#g1-bunga");
    // "Kembang" is an alias of "Bunga" and has the same address, so the first mention uses up the
    // link for both.
    EXPECT_EQ(auto_link(index, "Bunga atau Kembang", -1),
              "<a class=\"gl\" href=\"../glosarium.html#g1-bunga\"><abbr class=\"gl\" title=\"Organ reproduksi\">"
              "Bunga</abbr></a> atau Kembang");
}

// The first build succeeds although the table is gone, which shows that terms are not queried
// without a glossary address. With one, the failure must come back as an error naming the table,
// not as an index that silently lacks its terms.
TEST_F(LinkIndexTest, DatabaseErrorEndsTheBuild) {
    ASSERT_TRUE(conn_->exec("DROP TABLE glossary_term"));
    EXPECT_TRUE(link_index_build(*conn_, PageSlugs(), std::nullopt));
    auto failed = link_index_build(*conn_, PageSlugs(), std::string("../glosarium.html"));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text().find("glossary_term"), std::string::npos) << failed.error().text();
}

TEST(AutoLinkTitleTest, DefinitionCutToTwoHundredFortyCharacters) {
    TempDir dir;
    const auto folder = testing::make_empty_project(dir.path() / "p");
    auto conn = db::Connection::open((folder / "data.sqlite").string(), SQLITE_OPEN_READWRITE, 1000).value();
    // Each "é" takes two bytes in UTF-8, so 300 of them make 600 bytes, and 240 characters are the
    // first 480. A limit counted in bytes would keep just 120 characters and could split one in
    // half.
    std::string def;
    for (int i = 0; i < 300; ++i) def += "é";
    auto st = conn.prepare("INSERT INTO glossary_set(id, name) VALUES (1, 'U')").value();
    ASSERT_TRUE(st.run());
    auto ins = conn.prepare("INSERT INTO glossary_term(set_id, term, definition) VALUES (1, 'Panjang', ?1)").value();
    ASSERT_TRUE(ins.bind(1, def).run());
    auto index = link_index_build(conn, PageSlugs(), std::string("g.html")).value();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index.target(0).title, def.substr(0, 480));
}

}  // namespace
}  // namespace tk
