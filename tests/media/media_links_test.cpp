/*
 * Checks how media items are tied to a taxon, a topic or a glossary term, using database rows
 * alone with no files behind them. Links with the same target form a group with its own sort
 * orders, and group reads one such group back in display order. The tests add, change, reorder and
 * delete links, let media_auto_link find targets by name, and read a LinkTarget from JSON. Failed
 * calls are followed by a check that the rows did not change.
 */
#include "media/media_links.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "repo/taxon_reads.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;

// Taxon 1 with topic 10, glossary term 20, and media rows 1..5.
void seed(TestProject& p) {
    // The glossary set comes before the term because the term refers to it by set_id. No links are
    // made here, so each test starts with empty groups.
    p.exec(
        "INSERT INTO taxon(id, scientific_name) VALUES (1, 'Rafflesia arnoldii');"
        "INSERT INTO topic(id, title) VALUES (10, 'Morfologi');"
        "INSERT INTO glossary_set(id, name) VALUES (1, 'Umum');"
        "INSERT INTO glossary_term(id, set_id, term) VALUES (20, 1, 'brakteola');"
        "INSERT INTO media(id, file_path) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e');");
}

// Holds just the parts of a link that the tests compare. The defaulted equality lets whole vectors
// be compared, so order, sort number and primary flag are checked in one go.
struct LinkRow {
    int64_t id, sort;
    bool primary;
    bool operator==(const LinkRow&) const = default;
};

// Keeps the order in which media_links_load returns the links. A failed load is recorded as a test
// failure and gives an empty list.
std::vector<LinkRow> group(TestProject& p, LinkTarget t) {
    std::vector<LinkRow> out;
    auto links = media_links_load(p.conn(), t);
    EXPECT_TRUE(links);
    if (links)
        for (const auto& l : *links) out.push_back({l.id, l.sort_order, l.is_primary});
    return out;
}

TEST(MediaLinkAdd, FirstTaxonLinkIsPrimaryAndLinkingIsIdempotent) {
    TestProject p;
    seed(p);
    auto& c = p.conn();
    // A topic link first: never primary, and it does not stop the taxon's own first link becoming primary.
    int64_t topic = *media_link_add(c, 1, 1, 10, std::nullopt);
    int64_t first = *media_link_add(c, 2, 1, std::nullopt, std::nullopt);
    int64_t second = *media_link_add(c, 3, 1, std::nullopt, std::nullopt);
    int64_t term = *media_link_add(c, 4, std::nullopt, std::nullopt, 20);
    // Asking for a link that exists returns its id and adds no row, so the table holds four rows
    // after five calls.
    EXPECT_EQ(*media_link_add(c, 2, 1, std::nullopt, std::nullopt), first);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link"), 4);

    // Sort orders are counted per group: the taxon's own links get 0 and 1, while the topic link
    // and the term link each start again at 0.
    EXPECT_EQ(group(p, {1, std::nullopt, std::nullopt}), (std::vector<LinkRow>{{first, 0, true}, {second, 1, false}}));
    EXPECT_EQ(group(p, {1, 10, std::nullopt}), (std::vector<LinkRow>{{topic, 0, false}}));
    EXPECT_EQ(group(p, {std::nullopt, std::nullopt, 20}), (std::vector<LinkRow>{{term, 0, false}}));

    // Each missing end is named, whichever it is.
    const std::pair<std::array<std::optional<int64_t>, 4>, const char*> missing_ends[] = {
        {{99, 1, std::nullopt, std::nullopt}, "Media 99 tidak ditemukan"},
        {{2, 77, std::nullopt, std::nullopt}, "Entitas 77 tidak ditemukan"},
        {{2, 1, 78, std::nullopt}, "Topik 78 tidak ditemukan"},
        {{2, std::nullopt, std::nullopt, 79}, "Istilah glosarium 79 tidak ditemukan"},
    };
    for (const auto& [ends, why] : missing_ends) {
        auto missing = media_link_add(c, *ends[0], ends[1], ends[2], ends[3]);
        ASSERT_FALSE(missing) << why;
        EXPECT_EQ(missing.error().text(), why);
    }
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link"), 4);
}

TEST(MediaLinkUpdate, PrimaryMovesToTheFrontAndCaptionsBlankToNone) {
    TestProject p;
    seed(p);
    auto& c = p.conn();
    int64_t a = *media_link_add(c, 1, 1, std::nullopt, std::nullopt);
    int64_t b = *media_link_add(c, 2, 1, std::nullopt, std::nullopt);
    int64_t d = *media_link_add(c, 3, 1, std::nullopt, std::nullopt);
    int64_t other = *media_link_add(c, 4, 1, 10, std::nullopt);

    // The new primary link goes to the front by taking one less than the group's lowest sort
    // order. The orders are 0, 1, 2 here, so d gets -1; the next call then gives b -2. The other
    // links keep their numbers, so negative orders and gaps are normal.
    ASSERT_TRUE(media_link_update_row(c, d, std::nullopt, true));
    EXPECT_EQ(group(p, {1, std::nullopt, std::nullopt}),
              (std::vector<LinkRow>{{d, -1, true}, {a, 0, false}, {b, 1, false}}));
    ASSERT_TRUE(media_link_update_row(c, b, link_caption_normalize(" Foto "), true));
    EXPECT_EQ(group(p, {1, std::nullopt, std::nullopt}),
              (std::vector<LinkRow>{{b, -2, true}, {d, -1, false}, {a, 0, false}}));
    // A caption that has text is stored with its outer blanks; only one made entirely of blanks
    // turns into none.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE caption_override = ' Foto '"), 1);
    // Another group is untouched.
    EXPECT_EQ(group(p, {1, 10, std::nullopt}), (std::vector<LinkRow>{{other, 0, false}}));

    // Taking the flag away does not hand it to another link, so a group can be left without a
    // primary one.
    ASSERT_TRUE(media_link_update_row(c, b, link_caption_normalize("   "), false));
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE is_primary = 1"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE caption_override IS NOT NULL"), 0);
    auto missing = media_link_update_row(c, 404, std::nullopt, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Tautan media tidak ditemukan");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE is_primary = 1"), 0) << "no other link may lose or gain";
}

TEST(MediaLinksReorder, PositionsBecomeSortOrdersAndTheFirstIsPrimary) {
    TestProject p;
    seed(p);
    auto& c = p.conn();
    int64_t a = *media_link_add(c, 1, 1, std::nullopt, std::nullopt);
    int64_t b = *media_link_add(c, 2, 1, std::nullopt, std::nullopt);
    int64_t d = *media_link_add(c, 3, 1, std::nullopt, std::nullopt);
    const auto before = group(p, {1, std::nullopt, std::nullopt});
    // The unknown id stands third, after two valid ones, so the comparison with the earlier state
    // proves that a failure leaves no partial order behind.
    auto gone = media_links_reorder(c, {d, a, 777, b});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "Tautan media 777 tidak ditemukan (mungkin sudah dihapus); urutan tidak diubah");
    EXPECT_EQ(group(p, {1, std::nullopt, std::nullopt}), before) << "nothing of the order was kept";
    // Each link's position in the list becomes its sort order, so d, a, b get 0, 1, 2 and the flag
    // moves to d.
    ASSERT_TRUE(media_links_reorder(c, {d, a, b}));
    EXPECT_EQ(group(p, {1, std::nullopt, std::nullopt}),
              (std::vector<LinkRow>{{d, 0, true}, {a, 1, false}, {b, 2, false}}));
    ASSERT_TRUE(media_links_reorder(c, {}));
    ASSERT_TRUE(media_link_delete(c, d));
    // Deleting the primary link neither renumbers the rest nor promotes one of them: a and b keep
    // 1 and 2.
    EXPECT_EQ(group(p, {1, std::nullopt, std::nullopt}), (std::vector<LinkRow>{{a, 1, false}, {b, 2, false}}));
}

TEST(MediaAutoLink, LinksToTheLongestNameFoundInFileNameOrCaption) {
    TestProject p;
    // Taxon 5 is marked as deleted, and media 5 already has a link. The other items start
    // unlinked.
    p.exec(
        "INSERT INTO taxon(id, scientific_name, rank) VALUES"
        " (1, 'Rafflesia arnoldii', 'species'),"
        " (2, 'Rafflesia arnoldii var. atjehensis', 'variety'),"
        " (3, 'Rafflesia', 'genus'),"
        " (4, 'Nepenthes gracilis', 'species'),"
        " (5, 'Amorphophallus titanum', 'species');"
        "UPDATE taxon SET deleted_at = datetime('now') WHERE id = 5;"
        "INSERT INTO media(id, file_path, original_name, caption) VALUES"
        " (1, 'a', 'Rafflesia_arnoldii_var_atjehensis.jpg', ''),"
        " (2, 'b', 'IMG_1.jpg', 'Kantong NEPENTHES gracilis di Bangka'),"
        " (3, 'c', 'Rafflesia-sp.jpg', ''),"
        " (4, 'd', 'Amorphophallus titanum.jpg', ''),"
        " (5, 'e', 'Nepenthes gracilis.jpg', '');"
        "INSERT INTO media_link(media_id, taxon_id) VALUES (5, 1);");
    auto n = media_auto_link(p.conn());
    ASSERT_TRUE(n) << n.error().text();
    // Only media 1 and 2 get a link. Media 1 goes to the species, with the underscores of its file
    // name read as spaces, and media 2 is matched through its caption regardless of case.
    EXPECT_EQ(*n, 2);
    EXPECT_EQ(p.count("SELECT taxon_id FROM media_link WHERE media_id = 1"), 1);
    EXPECT_EQ(p.count("SELECT taxon_id FROM media_link WHERE media_id = 2"), 4);
    // Media 3 holds only a genus name and stays unlinked although the genus is a taxon here. Media
    // 4 names the deleted taxon, which is passed over.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE media_id IN (3, 4)"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE media_id = 5"), 1);
    // A second run finds nothing more to do, since items with a link are skipped.
    EXPECT_EQ(*media_auto_link(p.conn()), 0);
}

TEST(LinkTargetRead, ObjectsAndArrays) {
    // Objects use the keys taxonId, topicId and termId and ignore others. Arrays go by position in
    // that same order, and a short one leaves the rest unset. More than three elements, a fraction
    // or a number written as text are refused, not converted.
    struct Case {
        std::string json;
        std::optional<int64_t> taxon, topic, term;
        bool ok;
    } cases[] = {
        {R"({"taxonId": 5, "lain": true})", 5, std::nullopt, std::nullopt, true},
        {R"({"taxonId": 5, "topicId": 2})", 5, 2, std::nullopt, true},
        {R"({"termId": 9})", std::nullopt, std::nullopt, 9, true},
        {R"([5, null])", 5, std::nullopt, std::nullopt, true},
        {R"([null, null, 3])", std::nullopt, std::nullopt, 3, true},
        {R"([1, 2, 3, 4])", {}, {}, {}, false},
        {R"({"taxonId": 1.5})", {}, {}, {}, false},
        {R"({"taxonId": "5"})", {}, {}, {}, false},
        {R"("5")", {}, {}, {}, false},
    };
    for (const auto& c : cases) {
        auto j = json_parse(c.json);
        // All the inputs are valid JSON, so a refusal further down comes from
        // link_target_deserialize and not from the parser.
        ASSERT_TRUE(j) << c.json;
        auto t = link_target_deserialize(*j);
        ASSERT_EQ(bool(t), c.ok) << c.json;
        if (!t) {
            EXPECT_NE(t.error().text().find("struct LinkTarget"), std::string::npos) << t.error().text();
            continue;
        }
        EXPECT_EQ(t->taxon_id, c.taxon) << c.json;
        EXPECT_EQ(t->topic_id, c.topic) << c.json;
        EXPECT_EQ(t->term_id, c.term) << c.json;
    }
}

}  // namespace
}  // namespace tk
