/*
 * Checks the statistics object, the single-number query helper and the change log listing against
 * small projects built in a temporary folder. Each test fills its own database through the fixture
 * helpers, runs the query under test and compares the result with totals worked out from the
 * inserted rows. Many of those rows are decoys (trashed taxa, excluded topics, empty contents,
 * genera), so a total is right only if the query filters them. The log tests write their rows
 * directly and rely on insertion order, as the newest row is expected first.
 */
#include "repo/dashboard.h"

#include <gtest/gtest.h>

#include "lib/unicode.h"
#include "repo/change_log_query.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

using namespace tk;
using namespace tk::testing;

namespace {

// Writes straight to the table and leaves the time to the database; an absent id is bound as null.
// ASSERT_TRUE needs a void function and on failure leaves only this helper, not the test that
// called it.
void log_row(db::Connection& c, const std::string& action, const std::string& entity, std::optional<int64_t> id,
             const std::string& summary) {
    auto st = c.prepare("INSERT INTO change_log(action, entity, entity_id, summary) VALUES(?1, ?2, ?3, ?4)").value();
    st.bind(1, action).bind(2, entity).bind(3, id).bind(4, summary);
    ASSERT_TRUE(st.run());
}

TEST(Dashboard, EmptyProject) {
    TempDir dir;
    auto p = make_project(dir);
    // The topics go in out of order, so topicFill can list Deskripsi (1) before Habitat (2) only
    // by sorting on the order number. Catatan is excluded and must show up neither there nor in
    // the topic count.
    add_topic(p.connection, "Habitat", false, 2);
    add_topic(p.connection, "Deskripsi", false, 1);
    add_topic(p.connection, "Catatan", true, 0);
    auto s = dashboard_stats_query(p.connection);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // good result.
    ASSERT_TRUE(s) << s.error().text();
    for (const char* key : {"taxa", "species", "filled", "media", "mediaNoLicense", "unchecked", "nameProblems",
                            "review", "noMedia", "terms", "altNames", "occurrences", "trash"})
        EXPECT_EQ((*s)[key], 0) << key;
    EXPECT_EQ((*s)["topics"], 2);
    // With no species there are no cells to fill, and the ratio must come out as 0 instead of a
    // division by zero.
    EXPECT_EQ((*s)["completeness"], 0.0);
    // An integer 0 compares equal to 0.0 in JSON, so the line above would not notice a change of
    // number type.
    EXPECT_TRUE((*s)["completeness"].is_number_float());
    EXPECT_EQ((*s)["byFamily"], OrderedJson::array());
    EXPECT_EQ((*s)["recent"], OrderedJson::array());
    EXPECT_EQ(json_dump((*s)["topicFill"]), R"([{"name":"Deskripsi","count":0},{"name":"Habitat","count":0}])");
}

TEST(Dashboard, CountsCompletenessFamiliesAndRecent) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    int64_t topics[4];
    for (int i = 0; i < 4; ++i) topics[i] = add_topic(c, fmt::format("Topik {}", i), false, i);
    int64_t hidden = add_topic(c, "Tersembunyi", true, 9);

    // Five of these six taxa stay live. The species total is 3, because the variety and the
    // subspecies count along with the species while the two genera do not.
    int64_t genus = add_taxon(c, {"Ficus", "genus", "Moraceae"});
    int64_t other_genus = add_taxon(c, {"Abrus", "genus", "Fabaceae"});
    int64_t sp1 = add_taxon(c, {"Ficus benjamina", "species", "Moraceae", genus});
    int64_t sp2 = add_taxon(c, {"Ficus elastica var. x", "variety", "moraceae", genus});
    int64_t sp3 = add_taxon(c, {"Abrus precatorius", "subspecies", "Fabaceae", other_genus});
    int64_t gone = add_taxon(c, {"Ficus tristis", "species", "Moraceae", genus});
    trash_taxon(c, gone);

    // six non-empty contents of the three species on the four visible topics
    add_content(c, sp1, topics[0], "a");
    add_content(c, sp1, topics[1], "b");
    add_content(c, sp1, topics[2], "c");
    add_content(c, sp2, topics[0], "d");
    add_content(c, sp2, topics[3], "e");
    add_content(c, sp3, topics[0], "f");
    // and those that do not count
    add_content(c, sp3, topics[1], "");
    add_content(c, sp3, hidden, "g");
    add_content(c, genus, topics[0], "h");
    add_content(c, gone, topics[1], "i");

    // Name checks are expected for the three species only: sp1 and sp2 make two name problems, and
    // sp3, left at its default status, is the one unchecked. Counting the untouched genus Abrus as
    // well would give two unchecked. The review flag on the trashed taxon must not add to that of
    // sp2.
    set_taxon(c, sp1, "name_check_status = 'synonym'");
    set_taxon(c, sp2, "name_check_status = 'changed', needs_review = 1");
    set_taxon(c, genus, "name_check_status = 'unknown'");
    set_taxon(c, gone, "needs_review = 1");

    int64_t licensed = add_media(c, "a.jpg");
    sql(c, "UPDATE media SET license = 'CC BY 4.0' WHERE id = " + std::to_string(licensed));
    add_media(c, "b.jpg");
    // Only sp1 gets a picture, so sp2 and sp3 make noMedia 2; the genera have none either but are
    // not counted.
    link_media(c, licensed, sp1);

    sql(c, "INSERT INTO glossary_set(id, name) VALUES(1, 'Umum')");
    sql(c, "INSERT INTO glossary_term(set_id, term) VALUES(1, 'daun'), (1, 'bunga')");
    add_alt(c, sp1, "Beringin");
    // This name belongs to a trashed taxon and still counts, which is why altNames is 2.
    add_alt(c, gone, "Nama lama");
    sql(c, "INSERT INTO occurrence(taxon_id) VALUES(" + std::to_string(sp1) + ")");
    // Ten rows against a list of eight: the newest, ke-10, comes first and ke-3 last. Row 10 is
    // stored under the older word takson and must be read back as entitas.
    for (int i = 1; i <= 10; ++i) log_row(c, "ubah", i == 10 ? "takson" : "entitas", i, fmt::format("ke-{}", i));

    auto s = dashboard_stats_query(c);
    ASSERT_TRUE(s) << s.error().text();
    const std::pair<const char*, int64_t> want[] = {
        {"taxa", 5},    {"species", 3},   {"topics", 4},         {"filled", 6},      {"media", 2},
        {"mediaNoLicense", 1}, {"unchecked", 1}, {"nameProblems", 2}, {"review", 1}, {"noMedia", 2},
        {"terms", 2},   {"altNames", 2},  {"occurrences", 1},    {"trash", 1},
    };
    for (const auto& [key, n] : want) EXPECT_EQ((*s)[key], n) << key;
    // Three species on four visible topics make 12 cells; six are filled, so 6 / 12 = 0.5.
    EXPECT_DOUBLE_EQ((*s)["completeness"].get<double>(), 0.5);

    ASSERT_EQ((*s)["byFamily"].size(), 2u);  // Moraceae and moraceae are one family
    EXPECT_EQ((*s)["byFamily"][0]["count"], 2);
    // Either spelling may stand for the merged family, so the name is compared in lower case.
    EXPECT_EQ(utf8_lower((*s)["byFamily"][0]["name"].get<std::string>()), "moraceae");
    EXPECT_EQ(json_dump((*s)["byFamily"][1]), R"({"name":"Fabaceae","count":1})");
    EXPECT_EQ(json_dump((*s)["topicFill"]),
              R"([{"name":"Topik 0","count":3},{"name":"Topik 1","count":1},)"
              R"({"name":"Topik 2","count":1},{"name":"Topik 3","count":1}])");

    ASSERT_EQ((*s)["recent"].size(), 8u);
    EXPECT_EQ((*s)["recent"][0]["summary"], "ke-10");
    EXPECT_EQ((*s)["recent"][0]["entity"], "entitas");
    EXPECT_EQ((*s)["recent"][7]["summary"], "ke-3");

    // Comparing the keys as a list also fixes their order, which the lookups by name above cannot
    // see.
    std::vector<std::string> keys;
    for (auto it = s->begin(); it != s->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"taxa", "species", "topics", "filled", "completeness", "media",
                                              "mediaNoLicense", "unchecked", "nameProblems", "review", "noMedia",
                                              "terms", "altNames", "occurrences", "trash", "byFamily", "topicFill",
                                              "recent"}));
}

// One failing statement must fail the whole result instead of leaving a zero in its place, and the
// error has to name the missing table.
TEST(Dashboard, AFailingQueryGivesNoStatistics) {
    TempDir dir;
    auto p = make_project(dir);
    sql(p.connection, "DROP TABLE occurrence");
    auto s = dashboard_stats_query(p.connection);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().text().find("occurrence"), std::string::npos) << s.error().text();
}

// Besides a statement that cannot be prepared, the helper must reject one with a parameter, which
// nobody would bind, and one that yields no row, so that neither passes for a count of 0.
TEST(CountQuery, RefusesParametersAndMissingRows) {
    TempDir dir;
    auto p = make_project(dir);
    EXPECT_EQ(count_query(p.connection, "SELECT COUNT(*) FROM taxon").value(), 0);
    EXPECT_FALSE(count_query(p.connection, "SELECT COUNT(*) FROM taxon WHERE id = ?1"));
    EXPECT_FALSE(count_query(p.connection, "SELECT 1 WHERE 0"));
    EXPECT_FALSE(count_query(p.connection, "SELECT COUNT(*) FROM tidak_ada"));
}

TEST(ChangeLogQuery, PerTaxonAllAndLimits) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    // Five rows share the id 5, but an id means something only together with its entity. The media
    // and okurensi rows must therefore stay out of the history of taxon 5, while entitas, takson
    // and isi belong to it.
    log_row(c, "tambah", "entitas", 5, "satu");
    log_row(c, "ubah", "takson", 5, "dua");
    log_row(c, "ubah", "isi", 5, "tiga");
    log_row(c, "hapus", "media", 5, "media");
    log_row(c, "impor", "okurensi", 5, "okurensi");
    log_row(c, "ubah", "entitas", 6, "lain");
    log_row(c, "hapus", "entitas", std::nullopt, "banyak");

    auto mine = change_log_query(c, 5, 100).value();
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0].summary, "tiga");
    EXPECT_EQ(mine[1].summary, "dua");
    EXPECT_EQ(mine[1].entity, "entitas");  // stored as the older word
    EXPECT_EQ(mine[2].action, "tambah");

    struct Case {
        int64_t limit;
        size_t rows;
    };
    // A negative limit returns all seven rows, zero returns none, and a limit beyond the table is
    // harmless.
    for (auto k : {Case{-1, 7}, Case{0, 0}, Case{2, 2}, Case{100, 7}})
        EXPECT_EQ(change_log_query(c, std::nullopt, k.limit).value().size(), k.rows) << k.limit;

    // The newest row is the one logged without an id, so its entityId must be present as null and
    // not be left out.
    auto all = change_log_query(c, std::nullopt, 1).value();
    auto j = change_log_to_json(all)[0];
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "at", "action", "entity", "entityId", "summary"}));
    EXPECT_TRUE(j["entityId"].is_null());
    EXPECT_FALSE(j["at"].get<std::string>().empty());
}

}  // namespace
