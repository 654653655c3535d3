/*
 * Checks how records travel from a SQLite row into a struct, and between a struct and JSON. The
 * row tests insert with raw SQL into a fresh TestProject, select through the shared column lists
 * and let the readers map the columns by position. The JSON tests fix the key order, the treatment
 * of missing and null values, and the refusal of wrong types. The last one decodes through Args,
 * which puts the argument and command names in front of the record's own message. Error texts are
 * mostly compared in full, so a new wording or a shifted column shows up here.
 */
#include "repo/records.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/args.h"
#include "db/record_row.h"
#include "repo/record_lists.h"
#include "support/test_project.h"

using namespace tk;
using tk::testing::TestProject;

namespace {

// Returns the keys in iteration order, so comparing with a list checks their order as well as
// their presence.
std::vector<std::string> keys_of(const OrderedJson& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// Selects TAXON_COLUMNS because taxon_from_row reads by position and needs that very order. An id
// without a row is a failure here, not a Taxon full of defaults.
Result<Taxon> load_taxon_row(db::Connection& c, int64_t id) {
    TK_ASSIGN(auto st, c.prepare(fmt::format("SELECT {} FROM taxon WHERE id = ?1", TAXON_COLUMNS)));
    st.bind(1, id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return fail("no row");
    return taxon_from_row(st);
}

}  // namespace

TEST(RecordsRow, TaxonNullOptionalsBecomeNullKeysInFieldOrder) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, scientific_name, needs_review) VALUES (7, 'Rafflesia arnoldii', 2)");
    auto t = load_taxon_row(p.conn(), 7);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_FALSE(t->parent_id);
    EXPECT_FALSE(t->name_checked_at);
    EXPECT_TRUE(t->needs_review);  // any non-zero integer is true
    // The insert names no rank, so this value comes from the table's default.
    EXPECT_EQ(t->rank, "species");

    auto j = taxon_to_json(*t);
    EXPECT_EQ(keys_of(j),
              (std::vector<std::string>{"id", "parentId", "rank", "scientificName", "authorship", "genus",
                                        "specificEpithet", "infraspecificEpithet", "kingdom", "phylum", "class",
                                        "order", "family", "taxonomicStatus", "nameCheckStatus", "nameCheckSource",
                                        "nameCheckedAt", "powoId", "ipniId", "gbifKey", "wormsId", "colId",
                                        "iucnCategory", "author", "description", "notes", "needsReview", "excluded",
                                        "sortOrder", "createdAt", "updatedAt"}));
    EXPECT_TRUE(j["parentId"].is_null());
    EXPECT_TRUE(j["nameCheckedAt"].is_null());
    EXPECT_EQ(j["needsReview"], true);
}

// The index in a message counts from zero through TAXON_COLUMNS: genus is 5, family 12,
// needs_review 26 and sort_order 28. A column added before one of these moves its number.
TEST(RecordsRow, WrongStorageClassFailsNamingIndexAndColumn) {
    struct Case {
        const char* set;
        const char* message;
    };
    const Case cases[] = {
        // Column affinity turns '1' into 1, so the text must not look numeric.
        {"needs_review = 'ya'", "Invalid column type Text at index: 26, name: needs_review"},
        {"sort_order = 1.5", "Invalid column type Real at index: 28, name: sort_order"},
        {"family = x'00'", "Invalid column type Blob at index: 12, name: family"},
        {"genus = CAST(x'41ff' AS TEXT)", "invalid utf-8 sequence at byte 1 in column 5 (genus)"},
    };
    for (const auto& c : cases) {
        // Each case gets its own project, so the bad value of one case cannot make the next one
        // fail.
        TestProject p;
        p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'A b')");
        p.exec(fmt::format("UPDATE taxon SET {} WHERE id = 1", c.set));
        auto t = load_taxon_row(p.conn(), 1);
        ASSERT_FALSE(t) << c.set;
        EXPECT_EQ(t.error().text(), c.message);
    }
}

TEST(RecordsRow, MediaRealsAcceptIntegersAndCountLinks) {
    TestProject p;
    p.exec("INSERT INTO media(id, file_path, latitude) VALUES (1, 'a.jpg', 5)");
    p.exec("INSERT INTO media(id, file_path, latitude, longitude) VALUES (2, 'b.jpg', -6.2, 106.8)");
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'A b')");
    // The same media and taxon are linked twice on purpose: usage_count counts links, not distinct
    // taxa, so media 2 is expected to show 2.
    p.exec("INSERT INTO media_link(media_id, taxon_id) VALUES (2, 1), (2, 1)");
    auto st = p.conn().prepare(fmt::format("SELECT {} FROM media m ORDER BY m.id", MEDIA_COLUMNS)).value();
    auto list = media_rows_collect(st);
    ASSERT_TRUE(list) << list.error().text();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].latitude, 5.0);
    EXPECT_FALSE((*list)[0].longitude);
    EXPECT_EQ((*list)[0].usage_count, 0);
    EXPECT_EQ((*list)[1].usage_count, 2);
    EXPECT_EQ(media_to_json((*list)[0]).size(), 24u);

    // The text does not look numeric, so the column keeps it as text. Row 1 is still good, yet the
    // whole read fails: one bad row is enough, and no partial list comes back.
    p.exec("UPDATE media SET longitude = 'east' WHERE id = 2");
    auto st2 = p.conn().prepare(fmt::format("SELECT {} FROM media m ORDER BY m.id", MEDIA_COLUMNS)).value();
    auto bad = media_rows_collect(st2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Invalid column type Text at index: 17, name: longitude");
}

// A query selecting some of a record's fields maps them through a part of
// its list: the columns follow the part, the rest keep their defaults, and a
// wrong value still fails the whole read.
TEST(RecordsRow, APartOfAListMapsOnlyItsColumns) {
    TestProject p;
    p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'A b')");
    p.exec(
        "INSERT INTO alt_name(id, taxon_id, name, name_type, sort_order) VALUES (4, 1, 'Kayu', 'local', 9), "
        "(5, 1, 'Pohon', 'vernacular', 3)");
    // The part holds name and name_type, so a SELECT read through it has to give these two columns
    // next to each other and in this order.
    constexpr auto part = fields_part<2, 2>(record_fields(std::type_identity<AltName>{}));
    auto st = p.conn().prepare("SELECT name, name_type FROM alt_name ORDER BY id").value();
    auto names = st.collect(record_reader<AltName>(part));
    ASSERT_TRUE(names) << names.error().text();
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ((*names)[1].name, "Pohon");
    EXPECT_EQ((*names)[1].name_type, "vernacular");
    // The table holds id 5 and sort_order 3 for this row; the zeros show that fields outside the
    // part are left at their defaults.
    EXPECT_EQ((*names)[1].id, 0);
    EXPECT_EQ((*names)[1].sort_order, 0);

    // A part read after other columns, and one column alone.
    auto after = p.conn().prepare("SELECT id, sort_order, name, name_type FROM alt_name ORDER BY id").value();
    // The second argument is the position of the part's first column: id is 0, sort_order 1, and
    // name starts at 2.
    auto shifted = after.collect(record_reader<AltName>(part, 2));
    ASSERT_TRUE(shifted);
    EXPECT_EQ((*shifted)[0].name, "Kayu");
    auto ids = p.conn().prepare("SELECT sort_order FROM alt_name ORDER BY id").value();
    EXPECT_EQ(ids.collect(column_of<int64_t>(0)), (std::vector<int64_t>{9, 3}));

    // The literal 7 stands where name_type expects text. SQLite names a column without an alias
    // after its expression, which is why the message ends in "name: 7".
    auto wrong = p.conn().prepare("SELECT name, 7 FROM alt_name").value();
    auto failed = wrong.collect(record_reader<AltName>(part));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Invalid column type Integer at index: 1, name: 7");
}

// JSON has no way to write NaN or infinity. The key stays with a null value, so the record has its
// 13 keys whatever the numbers are.
TEST(RecordsJson, NonFiniteRealsAreWrittenAsNull) {
    Occurrence o;
    o.latitude = std::numeric_limits<double>::quiet_NaN();
    o.longitude = std::numeric_limits<double>::infinity();
    auto j = occurrence_to_json(o);
    EXPECT_EQ(j.size(), 13u);
    EXPECT_TRUE(j["latitude"].is_null());
    EXPECT_TRUE(j["longitude"].is_null());
    o.latitude = -6.25;
    EXPECT_EQ(occurrence_to_json(o)["latitude"], -6.25);
}

TEST(RecordsJson, TopicSerializeIsCompactWithElevenKeysInOrder) {
    EXPECT_EQ(topic_serialize({}), "[]");
    Topic t;
    t.id = 3;
    t.title = "Habitat";
    t.field_type = "richtext";
    t.hide_heading = true;
    t.sort_order = 2;
    t.filled_count = 9;
    // Empty strings and false are written out rather than left off, so a reader can count on all
    // the keys being there.
    EXPECT_EQ(topic_serialize({t}),
              R"([{"id":3,"title":"Habitat","groupName":"","fieldType":"richtext","choices":"","dwcTerm":"",)"
              R"("color":"","hideHeading":true,"excluded":false,"sortOrder":2,"filledCount":9}])");
}

TEST(RecordsJson, ReadingIsLenientAboutKeysButStrictAboutTypes) {
    auto t = taxon_from_json(Json::parse(R"({"scientificName":"Ficus","unknown":[1,2],"parentId":null})"));
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->id, 0);
    EXPECT_EQ(t->scientific_name, "Ficus");
    EXPECT_FALSE(t->parent_id);
    // A key that is absent leaves the struct's own default, which is empty here; the "species"
    // seen after an insert without a rank comes from the table.
    EXPECT_EQ(t->rank, "");
    EXPECT_FALSE(t->needs_review);
    EXPECT_EQ(t->sort_order, 0);

    // The written form has null for the empty optionals, so this also shows that the reader
    // accepts what the writer gives.
    auto round = taxon_from_json(Json(taxon_to_json(*t)));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->scientific_name, "Ficus");

    struct Case {
        const char* json;
        const char* message;
    };
    // Null is accepted for an optional such as parentId but refused for a plain text such as
    // genus. The number 1 is no boolean here, though a database row takes any non-zero integer as
    // true. 18446744073709551615 is the largest unsigned 64-bit value and does not fit a signed
    // id.
    const Case cases[] = {
        {R"({"id":"7"})", "struct Taxon: kolom `id`: diharapkan bilangan bulat, bukan teks"},
        {R"({"id":1.5})", "struct Taxon: kolom `id`: diharapkan bilangan bulat, bukan bilangan desimal"},
        {R"({"genus":null})", "struct Taxon: kolom `genus`: diharapkan teks, bukan null"},
        {R"({"excluded":1})", "struct Taxon: kolom `excluded`: diharapkan boolean, bukan bilangan bulat"},
        {R"({"id":18446744073709551615})",
         "struct Taxon: kolom `id`: bilangan 18446744073709551615 di luar jangkauan"},
        {R"("Ficus")", "diharapkan objek struct Taxon, bukan teks"},
    };
    for (const auto& c : cases) {
        auto r = taxon_from_json(Json::parse(c.json));
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().text(), c.message);
    }

    // Computed fields are accepted on input.
    auto topic = topic_from_json(Json::parse(R"({"title":"Habitat","filledCount":4})"));
    ASSERT_TRUE(topic);
    EXPECT_EQ(topic->filled_count, 4);
    auto term = glossary_term_from_json(Json::parse(R"({"term":"daun","aliasOf":3,"aliasTerm":"helai"})"));
    ASSERT_TRUE(term);
    EXPECT_EQ(term->alias_of, 3);
    auto bad_media = media_from_json(Json::parse(R"({"latitude":"x"})"));
    ASSERT_FALSE(bad_media);
    EXPECT_NE(bad_media.error().text().find("struct Media"), std::string::npos);
}

// from_object takes the whole object although "bad" holds a text id; the mistake is reported when
// that argument is decoded, and the good argument beside it still decodes.
TEST(RecordsJson, ArgumentReaderDecodesRecordsWithTheirRules) {
    auto args = Args::from_object("taxon_update", Json::parse(R"({"t":{"id":4,"scientificName":"Ficus"},
                                                                  "bad":{"id":"4"}})"));
    auto t = args.record<Taxon>("t");
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->id, 4);
    auto bad = args.record<Taxon>("bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(),
              "invalid args `bad` for command `taxon_update`: struct Taxon: kolom `id`: diharapkan bilangan bulat, "
              "bukan teks");
}
