/*
 * Tests the search over taxa, contents, topics and media, together with the snippet cutter and the
 * term quoting it builds on. A shared fixture holds a few rows chosen so that each ordering rule
 * and filter changes the outcome; larger data sets check the limits and the strategy for texts
 * with thousands of matches. Rows are inserted first and the index is rebuilt afterwards, before
 * any search runs. The expected lists are written by hand, except in the large test, which
 * computes them with a plain sorted statement.
 */
#include "repo/global_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "lib/unicode.h"

#include "repo/search_terms.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

using namespace tk;
using namespace tk::testing;

namespace {

// Prepares the terms for the reference statement of the large test: cut at white space, then
// lower-cased.
std::vector<std::string> split_lower(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& piece : split_white(text)) out.push_back(utf8_lower(piece));
    return out;
}

// Appends the whole string each time, so it also works for letters of several bytes; n then counts
// letters, not bytes.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Gives each test a fresh project with five taxa, one of them trashed, and rows in which the word
// ficus turns up in scientific names, alternative names, contents, captions and file names.
// Changing a row here can shift the expected order in several tests at once.
class GlobalSearch : public ::testing::Test {
protected:
    void SetUp() override {
        auto& c = p.connection;
        habitat = add_topic(c, "Habitat", false, 1, "Ekologi");
        morfologi = add_topic(c, "Morfologi", false, 2, "Deskripsi");
        profil = add_topic(c, "Profil", true, 3, "Umum");

        fb = add_taxon(c, {"Ficus benjamina", "species", "Moraceae"});
        fe = add_taxon(c, {"Ficus elastica", "species", "Moraceae"});
        fg = add_taxon(c, {"Ficus", "genus", "Moraceae"});
        uro = add_taxon(c, {"Urostigma", "genus", "Moraceae"});
        gone = add_taxon(c, {"Ficus tristis", "species", "Moraceae"});

        // Beringin is inserted first but carries the number 2, Waringin the number 1. The two
        // orders disagree on purpose: the common name is expected to be Waringin, the matched name
        // Beringin.
        add_alt(c, fb, "Beringin", "vernacular", 2);
        add_alt(c, fb, "Waringin", "local", 1);
        add_alt(c, uro, "Ficus altissima", "synonym");

        // The word starts at character 100, far enough from both ends for the snippet to be cut on
        // each side.
        add_content(c, fb, habitat, repeat("a", 99) + " ficus " + repeat("b", 893));  // 1,000 characters
        add_content(c, fb, morfologi, "Daun kecil, ficus berbuah");
        add_content(c, fe, morfologi, "Daun Ficus besar");
        add_content(c, fe, habitat, "Kebun");
        add_content(c, gone, habitat, "ficus yang sudah dihapus");
        add_content(c, uro, profil, "");

        int64_t m1 = add_media(c, "taman.jpg", "image", "Ficus di taman");
        int64_t m2 = add_media(c, "daun_ficus.jpg", "image", "Daun");
        int64_t m3 = add_media(c, "lain.jpg", "image", "Pohon ficus tua");
        // The first picture hangs on the trashed taxon alone, the second on the trashed one and
        // then on a live one, the third on none. This tells apart a hit without a taxon from one
        // that has to skip a trashed link.
        link_media(c, m1, gone);
        link_media(c, m2, gone);
        link_media(c, m2, fe);
        (void)m3;
        // Trashing comes after the content and links are in place, and the index is rebuilt last
        // so that it is made from the final rows.
        trash_taxon(c, gone);
        reindex(c);
    }

    // Reports a failed query without stopping the test and hands back an empty result, since
    // ASSERT macros cannot be used in a function that returns a value.
    GlobalSearchResult search(const std::string& text, uint64_t limit = 6) {
        auto r = global_search_query(p.connection, text, limit);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : GlobalSearchResult{};
    }

    TempDir dir;
    OpenProject p = make_project(dir);
    int64_t habitat = 0, morfologi = 0, profil = 0, fb = 0, fe = 0, fg = 0, uro = 0, gone = 0;
};

TEST_F(GlobalSearch, BlankTextFindsNothing) {
    // The last text holds a tab and a no-break space, which must count as white space too.
    for (const char* text : {"", "   ", "\t\u00a0"}) {
        auto r = search(text);
        EXPECT_TRUE(r.entities.empty() && r.contents.empty() && r.topics.empty() && r.media.empty()) << text;
    }
}

TEST_F(GlobalSearch, TaxaComePrefixFirstThenShorterThenByName) {
    // Urostigma has only 9 characters against 14 for Ficus elastica, yet comes last because its
    // scientific name does not begin with the text. Among the prefix matches length decides: 5,
    // 14, 15.
    auto r = search("FICUS");
    std::vector<std::string> names, matched;
    for (const auto& h : r.entities) {
        names.push_back(h.scientific_name);
        matched.push_back(h.matched_name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ficus", "Ficus elastica", "Ficus benjamina", "Urostigma"}));
    // only the taxon whose scientific name lacks the term names the alternative that holds it
    EXPECT_EQ(matched, (std::vector<std::string>{"", "", "", "Ficus altissima"}));

    // The text sits in the middle of both Beringin and Waringin, so the match is not tied to the
    // start of a word.
    auto byname = search("ringin");
    ASSERT_EQ(byname.entities.size(), 1u);
    EXPECT_EQ(byname.entities[0].matched_name, "Beringin");  // the first that holds the term, in table order
    EXPECT_EQ(byname.entities[0].common_name, "Waringin");
    EXPECT_EQ(byname.entities[0].family, "Moraceae");

    // All terms must be met: the other live taxa have ficus but not altis, and only the
    // alternative name of Urostigma holds both.
    auto both = search("ficus altis");
    ASSERT_EQ(both.entities.size(), 1u);
    EXPECT_EQ(both.entities[0].matched_name, "Ficus altissima");
}

TEST_F(GlobalSearch, ShortTermsTakeThePatternPath) {
    // Two characters are too few for the index. Names, topics and media are then searched by
    // pattern, while contents give no hits at all.
    auto r = search("fi");
    std::vector<std::string> names;
    for (const auto& h : r.entities) names.push_back(h.scientific_name);
    // a prefix of the scientific name or of an alternative name
    EXPECT_EQ(names, (std::vector<std::string>{"Ficus", "Ficus elastica", "Ficus benjamina", "Urostigma"}));
    EXPECT_TRUE(r.contents.empty());
    ASSERT_EQ(r.topics.size(), 1u);
    EXPECT_EQ(r.topics[0].title, "Profil");  // contains fi; excluded topics are found too
    // caption prefix first, then newest first
    std::vector<std::string> media;
    for (const auto& h : r.media) media.push_back(h.original_name);
    // Only taman.jpg has a caption that begins with fi. The other two follow with the later row
    // first, and daun_ficus.jpg is found through its file name, as its caption is just Daun.
    EXPECT_EQ(media, (std::vector<std::string>{"taman.jpg", "lain.jpg", "daun_ficus.jpg"}));

    auto mixed = search("ficus ben");  // one short term: the whole text is the prefix
    ASSERT_EQ(mixed.entities.size(), 1u);
    EXPECT_EQ(mixed.entities[0].scientific_name, "Ficus benjamina");
    EXPECT_TRUE(mixed.contents.empty());
}

TEST_F(GlobalSearch, WildcardsLeaveThePatternsButStayInTheTerms) {
    // "fi_" is one term of three characters: the index looks for it literally
    // and finds no taxon, while the patterns become "%fi%" and "fi%".
    auto r = search("fi_");
    EXPECT_TRUE(r.entities.empty());
    EXPECT_TRUE(r.contents.empty());
    ASSERT_EQ(r.topics.size(), 1u);
    EXPECT_EQ(r.topics[0].title, "Profil");
    // Each picture has fi in its caption or its file name, so the stripped pattern finds all
    // three.
    EXPECT_EQ(r.media.size(), 3u);

    auto pct = search("%");  // nothing but a wildcard matches every topic, not a literal %
    EXPECT_EQ(pct.topics.size(), 3u);
}

TEST_F(GlobalSearch, ContentsWithSnippetsInNameThenTopicOrder) {
    // Contents go by taxon name, so Ficus benjamina precedes Ficus elastica here, the reverse of
    // the taxon list, where the shorter name wins.
    auto r = search("ficus", 10);
    ASSERT_EQ(r.contents.size(), 3u);  // the trashed taxon's content is left out
    EXPECT_EQ(r.contents[0].taxon_id, fb);
    EXPECT_EQ(r.contents[0].topic_id, habitat);
    EXPECT_EQ(r.contents[0].topic_title, "Habitat");
    // The match is at character 100, so the window opens at 40: 59 letters a and the space make
    // the 60 characters before it. It closes at 195, after ficus, a space and 89 letters b, and
    // both cuts get an ellipsis.
    EXPECT_EQ(r.contents[0].snippet, "…" + repeat("a", 59) + " ficus " + repeat("b", 89) + "…");
    EXPECT_EQ(r.contents[1].topic_id, morfologi);
    EXPECT_EQ(r.contents[1].snippet, "Daun kecil, ficus berbuah");
    EXPECT_EQ(r.contents[2].taxon_id, fe);
    EXPECT_EQ(r.contents[2].snippet, "Daun Ficus besar");
    EXPECT_EQ(r.contents[2].scientific_name, "Ficus elastica");
    EXPECT_EQ(r.contents[2].rank, "species");

    // Both terms have to be in the same content. The text of Ficus benjamina has daun but not
    // besar.
    auto both = search("daun besar");
    ASSERT_EQ(both.contents.size(), 1u);
    EXPECT_EQ(both.contents[0].taxon_id, fe);
}

TEST_F(GlobalSearch, TopicsAndMedia) {
    auto r = search("ologi", 10);
    ASSERT_EQ(r.topics.size(), 2u);
    EXPECT_EQ(r.topics[0].title, "Habitat");  // by its group, in topic order
    EXPECT_EQ(r.topics[0].group_name, "Ekologi");
    // Habitat is filled for Ficus benjamina, Ficus elastica and the trashed Ficus tristis. Unlike
    // the content hits, this count does not look at the trash.
    EXPECT_EQ(r.topics[0].filled_count, 3);  // the trashed taxon's content counts
    EXPECT_EQ(r.topics[1].title, "Morfologi");
    EXPECT_EQ(r.topics[1].filled_count, 2);

    auto m = search("ficus", 10);
    ASSERT_EQ(m.media.size(), 3u);
    EXPECT_EQ(m.media[0].caption, "Ficus di taman");
    // The picture itself is still a hit; only the reference to the trashed taxon is dropped.
    EXPECT_FALSE(m.media[0].taxon_id);  // linked only to a trashed taxon
    EXPECT_EQ(m.media[0].taxon_name, "");
    EXPECT_EQ(m.media[2].original_name, "daun_ficus.jpg");
    EXPECT_EQ(m.media[2].taxon_id, fe);  // the first live taxon by link id
    EXPECT_EQ(m.media[2].taxon_name, "Ficus elastica");
}

// Each of the four lists has 60 matches, more than the cap, so the size of a list shows the limit
// in force: 0 is raised to 1 and 100 is lowered to 50. The limit applies to each list separately,
// not to their sum.
TEST(GlobalSearchLimits, ZeroMeansOneAndTheCapIsFifty) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    // One transaction around the inserts spares a commit for each row.
    sql(c, "BEGIN");
    for (int i = 0; i < 60; ++i) {
        auto id = add_taxon(c, {fmt::format("Ficus sp{:02}", i)});
        int64_t t = add_topic(c, fmt::format("Ficus topik {}", i));
        add_content(c, id, t, "ficus");
        add_media(c, fmt::format("ficus{}.jpg", i));
    }
    sql(c, "COMMIT");
    reindex(c);
    for (auto [limit, want] : {std::pair<uint64_t, size_t>{0, 1}, {1, 1}, {7, 7}, {50, 50}, {100, 50}}) {
        auto r = global_search_query(c, "ficus", limit).value();
        EXPECT_EQ(r.entities.size(), want) << limit;
        EXPECT_EQ(r.contents.size(), want) << limit;
        EXPECT_EQ(r.topics.size(), want) << limit;
        EXPECT_EQ(r.media.size(), want) << limit;
    }
}

TEST(SearchSnippet, PositionsCountCharactersOfTheStoredText) {
    struct Case {
        const char* what;
        std::string plain, term, want;
    };
    // The window opens 60 characters before the match and, for the five-letter terms used here,
    // closes 95 after its start, with an ellipsis only where text is cut off. With the match at 70
    // it opens at 10 and leaves 60 letters x. A term that is not found is treated as a match at 0,
    // which gives the first 95 characters.
    const Case cases[] = {
        {"match at 10: no leading ellipsis", repeat("x", 10) + "ficus" + repeat("y", 200), "ficus",
         repeat("x", 10) + "ficus" + repeat("y", 90) + "…"},
        {"window reaching the end: no trailing ellipsis", repeat("x", 70) + "ficus" + repeat("y", 20), "ficus",
         "…" + repeat("x", 60) + "ficus" + repeat("y", 20)},
        // "İ" lower-cases to two code points; counting in a lower-cased copy
        // would put the window 100 characters too far right.
        {"dotted capital I before the match", repeat("İ", 100) + " ficus " + repeat("x", 200), "ficus",
         "…" + repeat("İ", 59) + " ficus " + repeat("x", 89) + "…"},
        // "ß" folds to "ss": the term is found and the window stays in the text.
        {"sharp s before a match near the end", repeat("ß", 50) + "akhir", "akhir", repeat("ß", 50) + "akhir"},
        {"sharp s in the term", "Jalan Straße besar", "straße", "Jalan Straße besar"},
        {"ligature fi in the text", repeat("z", 80) + " ﬁcus tua", "ficus", "…" + repeat("z", 59) + " ﬁcus tua"},
        {"term not in the text: window from the start", repeat("q", 100), "nihil", repeat("q", 95) + "…"},
        {"white space collapsed", "  Daun\n\n  ficus\t besar  ", "ficus", "Daun ficus besar"},
        {"term longer than the text", "ab", "abcdef", "ab"},
        {"empty text", "", "ficus", ""},
    };
    for (const auto& k : cases) EXPECT_EQ(search_snippet(k.plain, k.term), k.want) << k.what;
}

TEST(SearchTerms, QuotingCannotBreakTheQuery) {
    // Each term becomes a quoted phrase behind a column filter, so nothing inside it can be read
    // as an operator.
    EXPECT_EQ(fts_column_query("names", {"ficus", "benj"}), "{names} : (\"ficus\" \"benj\")");
    // Quotes within a term are removed, not doubled, so the pieces join into ficus.
    EXPECT_EQ(fts_column_query("content", {"\"fi\"cus\""}), "{content} : (\"ficus\")");
    // A term made of quotes alone has nothing left and is dropped from the list.
    EXPECT_EQ(fts_quote_terms({"a\"", "\"\"", "b"}), "\"a\" \"b\"");
    // When no term survives, an empty phrase remains, so the expression does not become an empty
    // string.
    EXPECT_EQ(fts_quote_terms({"\"\""}), "\"\"");
    EXPECT_EQ(split_white("  Ficus\u00a0 benjamina\u3000L. "), (std::vector<std::string>{"Ficus", "benjamina", "L."}));
}

TEST_F(GlobalSearch, QuotesInTheTextAreHarmless) {
    // Besides stray quotes, these texts carry the syntax of the full-text engine: OR, a column
    // filter, a prefix star and an unclosed NEAR. Unquoted, they would change the query or make it
    // fail to parse.
    for (const char* text : {"\"ficus", "fic\"us\" OR benjamina", "\"\"\"", "names:ficus", "ficus*", "NEAR(ficus"}) {
        auto r = global_search_query(p.connection, text, 6);
        EXPECT_TRUE(r) << text << ": " << r.error().text();
    }
    EXPECT_EQ(search("\"ficus\"").entities.size(), 4u);
}

// Lists the keys in the order they were inserted, so a comparison catches a reordered object as
// well as a missing key.
std::vector<std::string> keys_of(const OrderedJson& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

TEST_F(GlobalSearch, JsonKeys) {
    auto j = to_json(search("ficus"));
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{"entities", "contents", "topics", "media"}));
    // The palette and the assistant read the hits by position as well as by name.
    using Keys = std::vector<std::string>;
    // No topic title or group contains ficus, so the topic hit to be checked needs a search of its
    // own.
    auto topics = to_json(search("Habitat"));
    struct Case {
        const char* list;
        const OrderedJson& from;
        Keys keys;
    } cases[] = {
        {"entities", j, {"id", "scientificName", "rank", "family", "commonName", "matchedName"}},
        {"contents", j, {"taxonId", "scientificName", "rank", "topicId", "topicTitle", "snippet"}},
        {"topics", topics, {"id", "title", "groupName", "filledCount"}},
        {"media", j, {"id", "caption", "originalName", "creator", "mediaType", "taxonId", "taxonName"}},
    };
    for (const auto& c : cases) {
        // Without this check an empty list would pass, as the loop below would have nothing to
        // compare.
        ASSERT_FALSE(c.from[c.list].empty()) << c.list;
        for (const auto& hit : c.from[c.list]) EXPECT_EQ(keys_of(hit), c.keys) << c.list;
    }
    EXPECT_EQ(j["entities"][3]["matchedName"], "Ficus altissima");
    EXPECT_TRUE(j["media"][0]["taxonId"].is_null());
    EXPECT_EQ(j["media"][2]["taxonName"], "Ficus elastica");
    EXPECT_TRUE(j["contents"][0].contains("snippet"));
    EXPECT_TRUE(j["topics"].is_array());
}

}  // namespace

namespace {

// A text matching thousands of taxa by name is answered by walking the hit
// order; the hits must be those of the plain statement over all matches. On
// a project whose ids spread wide the walk is chosen from the matches among
// a few stretches of ids alone (here the first: the rows at the far end are
// few), a guess that must not change the answer either way.
TEST(GlobalSearchMany, WalkingTheOrderGivesTheSortedHits) {
    for (bool wide : {false, true}) {
        TempDir dir;
        auto p = make_project(dir);
        auto& c = p.connection;
        sql(c, "BEGIN");
        // Ids of the taxa that carry the word only in an alternative name; these are the hits
        // expected to report a matched name.
        std::vector<int64_t> alt_only;
        // Adds 50 taxa with the word inside the scientific name but not at its start, and 20 that
        // have it only through the alternative name.
        auto add_rare = [&] {
            for (int i = 0; i < 50; ++i) add_taxon(c, {fmt::format("Abrus ficusoides{}", i)});
            for (int i = 0; i < 20; ++i) {
                alt_only.push_back(add_taxon(c, {fmt::format("Abrus sp{}", i)}));
                add_alt(c, alt_only.back(), "Ficus palsu");
            }
        };
        // Wide, the rarer names come first, among the ids the guess reads.
        if (wide) add_rare();
        for (int i = 0; i < 2100; ++i) add_taxon(c, {fmt::format("Ficus sp{}", i)});
        if (!wide) add_rare();
        // Holds the plain word but begins with an accented letter, so the index finds it while the
        // prefix pattern does not put it in the first group.
        add_taxon(c, {"Fícus ficus"});
        // At seven characters this is the shortest live name with the prefix, which makes it the
        // first hit for ficus. The trashed Ficus a would sort ahead of it if the trash were not
        // filtered.
        const int64_t lone = add_taxon(c, {"FICUS x"});
        trash_taxon(c, add_taxon(c, {"Ficus a"}));
        // Moves the first hit to the far end of the id range, where a walk over the low ids alone
        // would miss it. This must happen before the index is rebuilt, because index rows are
        // matched to taxa by id.
        if (wide) sql(c, fmt::format("UPDATE taxon SET id = 10000000 WHERE id = {}", lone));
        sql(c, "COMMIT");
        reindex(c);
        // Whether the taxa named only by "Ficus palsu" are found by that name.
        const std::pair<const char*, bool> cases[] = {{"ficus", true},       {"cus", true},   {"FICUS", true},
                                                      {"ícus", true},        {"palsu", true}, {"ficusoides4", false},
                                                      {"ficus sp19", false}, {"zzq", false}};
        // The texts differ in how their hits spread. For cus no name has the prefix, so length
        // decides: FICUS x, then the nine-character names from Abrus sp0 on, which match by their
        // alternative name. The text ficus sp19 is the prefix of 111 names (sp19, sp190 to sp199,
        // sp1900 to sp1999), more than either limit.
        for (const auto& [text, by_alt_name] : cases) {
            for (uint64_t limit : {6u, 50u}) {
                auto r = global_search_query(c, text, limit).value();
                // The reference answer sorts all matches and then cuts. The id as last key makes
                // the order total, so the two lists can be compared element by element.
                auto st = c.prepare(
                               "SELECT t.id FROM taxon t WHERE t.deleted_at IS NULL AND t.id IN (SELECT rowid "
                               "FROM search_index WHERE search_index MATCH ?1) ORDER BY (t.scientific_name LIKE "
                               "?2) DESC, length(t.scientific_name), t.scientific_name COLLATE NOCASE, t.id "
                               "LIMIT ?3")
                              .value();
                // The index gets lower-cased terms, while the prefix pattern takes the text as
                // typed, since LIKE ignores the case of ASCII letters.
                st.bind(1, fts_column_query("names", split_lower(text)))
                    .bind(2, std::string(text) + "%")
                    .bind(3, int64_t(limit));
                std::vector<int64_t> want, got;
                while (st.step().value()) want.push_back(st.int64(0).value());
                for (const auto& h : r.entities) {
                    got.push_back(h.id);
                    bool by_alt = std::find(alt_only.begin(), alt_only.end(), h.id) != alt_only.end();
                    EXPECT_EQ(h.matched_name, by_alt && by_alt_name ? "Ficus palsu" : "") << h.scientific_name;
                }
                EXPECT_EQ(got, want) << text << " " << limit << (wide ? " wide" : "");
                // Two empty lists would also be equal, so every text but zzq must have hits for
                // the comparison to mean something.
                EXPECT_FALSE(want.empty() && std::string(text) != "zzq") << text;
            }
        }
    }
}

}  // namespace
