/*
 * Runs the taxa list query, its count and its id selection against real project databases. The
 * TaxaList tests apply filters and sorts to a small fixed tree, and name_set holds the list, the
 * count and the ids against each other. The paging tests build thousands of taxa, so that the
 * query takes its different routes to a page, and compare each page with the statement
 * taxa_list_sql builds when its last argument is false. The rest look at the filter's text and
 * bound values, at decoding from JSON, and at text counts after writes made behind the program's
 * back. Text searches read search_index, so the tests call reindex after filling the tables.
 */
#include "repo/taxon_query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/query_support.h"
#include "repo/taxon_trash.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

using namespace tk;
using namespace tk::testing;

namespace {

// A small tree with one taxon for each thing a filter can notice.
class TaxaList : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so this tree is made afresh and a test may trash
    // or change taxa freely. Many expected values below depend on these rows; a taxon added here
    // changes most of the lists and totals.
    void SetUp() override {
        auto& c = db();
        habitat = add_topic(c, "Habitat", false, 1);
        deskripsi = add_topic(c, "Deskripsi", false, 2);
        catatan = add_topic(c, "Catatan", true, 3);

        ids["Plantae"] = add_taxon(c, {"Plantae", "kingdom"});
        ids["Moraceae"] = add_taxon(c, {"Moraceae", "family", "Moraceae", ids["Plantae"]});
        ids["Ficus"] = add_taxon(c, {"Ficus", "genus", "Moraceae", ids["Moraceae"]});
        ids["Ficus benjamina"] = add_taxon(c, {"Ficus benjamina", "species", "Moraceae", ids["Ficus"], "L."});
        // The family is in lower case on purpose: the family filter and the family sort must treat
        // it as equal to Moraceae.
        ids["Ficus elastica"] = add_taxon(c, {"Ficus elastica", "species", "moraceae", ids["Ficus"]});
        ids["Abrus precatorius"] = add_taxon(c, {"Abrus precatorius", "species", "Fabaceae"});
        ids["Ficus tristis"] = add_taxon(c, {"Ficus tristis", "species", "Moraceae", ids["Ficus"]});
        ids["Gonegenus"] = add_taxon(c, {"Gonegenus", "genus", "Fabaceae"});
        // Its parent Gonegenus is trashed two lines below, which leaves a live taxon under a
        // trashed one. The roots filter has to list it all the same.
        ids["Orphanus minor"] = add_taxon(c, {"Orphanus minor", "variety", "Fabaceae", ids["Gonegenus"]});
        trash_taxon(c, ids["Ficus tristis"]);
        trash_taxon(c, ids["Gonegenus"]);

        const int64_t fb = ids["Ficus benjamina"], fe = ids["Ficus elastica"], ab = ids["Abrus precatorius"];
        // The row's common name must pass over the synonym, though it has the lowest sort order,
        // 0, and then take Waringin (1) before Beringin (2).
        add_alt(c, fb, "Ficus nitida", "synonym", 0);
        add_alt(c, fb, "Beringin", "vernacular", 2);
        add_alt(c, fb, "Waringin", "local", 1);
        add_alt(c, fe, "Karet kebo", "vernacular", 0);

        add_content(c, fb, habitat, "Hutan dataran rendah");
        add_content(c, fb, deskripsi, "Pohon besar");
        add_content(c, fe, habitat, "Kebun");
        // An empty text has a content row but does not count as a filled topic, so Ficus elastica
        // has one filled topic, not two.
        add_content(c, fe, deskripsi, "");
        // The word ficus in this content makes Abrus precatorius a match for "fic" and "ficus",
        // though none of its names contains it.
        add_content(c, ab, habitat, "Tumbuh merambat pada pohon ficus");
        add_content(c, ab, catatan, "Biji beracun");

        int64_t plain = add_media(c, "a.jpg");
        int64_t primary = add_media(c, "b.jpg");
        int64_t video = add_media(c, "c.mp4", "video");
        // The thumbnail has to be b.jpg: a.jpg sorts before it (0 against 5) but is not primary,
        // and c.mp4 is primary and sorts first (-1) but is a video.
        link_media(c, plain, fb, false, 0);
        link_media(c, primary, fb, true, 5);
        link_media(c, video, fb, true, -1);

        sql(c, "INSERT INTO taxon_status(taxon_id, p106_no) VALUES(" + std::to_string(fb) + ", 12)");
        sql(c, "INSERT INTO taxon_status(taxon_id, cites_appendix) VALUES(" + std::to_string(fe) + ", 'II')");
        // The sort orders and times differ so that custom, updated and created each give another
        // order of the four species-level taxa. Only Ficus elastica and Abrus precatorius share a
        // sort order, 1, to show the fallback to the name.
        set_taxon(c, fb, "iucn_category = 'VU', name_check_status = 'valid', sort_order = 2,"
                         " created_at = '2023-01-04', updated_at = '2024-03-01'");
        set_taxon(c, fe, "name_check_status = 'synonym', needs_review = 1, sort_order = 1,"
                         " created_at = '2023-01-03', updated_at = '2024-01-01'");
        set_taxon(c, ab, "iucn_category = 'LC', excluded = 1, sort_order = 1,"
                         " created_at = '2023-01-01', updated_at = '2024-04-01'");
        set_taxon(c, ids["Orphanus minor"], "sort_order = 0, created_at = '2023-01-02', updated_at = '2024-02-01'");
        // With the synonym above, these two give the status "changed" three different check
        // results to select: synonym, changed and unknown.
        set_taxon(c, ids["Ficus"], "name_check_status = 'changed'");
        set_taxon(c, ids["Moraceae"], "name_check_status = 'unknown'");

        sql(c, "INSERT INTO subset(id, name) VALUES(1, 'Pekarangan')");
        sql(c, "INSERT INTO subset_member(subset_id, taxon_id) VALUES(1, " + std::to_string(fb) + "), (1, " +
                   std::to_string(ab) + ")");
        // Comes last because the search index takes its text from the names and contents written
        // above; rows added later are not found by text until they are indexed.
        reindex(c);
    }

    db::Connection& db() { return project.connection; }

    std::vector<std::string> names(const TaxonQuery& q) {
        auto rows = taxa_list_query(db(), q);
        EXPECT_TRUE(rows) << rows.error().text();
        std::vector<std::string> out;
        for (const auto& r : *rows) out.push_back(r.scientific_name);
        return out;
    }

    // Returns the listed names after holding the list against the count and the id selection.
    // Neither of those is paged, so the sizes agree only while the whole result fits on one page,
    // as it does for this small tree.
    std::set<std::string> name_set(const TaxonQuery& q) {
        auto v = names(q);
        auto count = taxa_count_query(db(), q);
        EXPECT_TRUE(count) << count.error().text();
        EXPECT_EQ(*count, static_cast<int64_t>(v.size())) << "count disagrees with the list";
        auto list_ids = taxon_ids_search(db(), q);
        EXPECT_TRUE(list_ids);
        EXPECT_EQ(list_ids->size(), v.size()) << "id selection disagrees with the list";
        return {v.begin(), v.end()};
    }

    // Asks for 2000 rows, the largest page the list gives. An unlisted name is recorded as a
    // failure and yields an empty row, so the checks after it still run.
    TaxonListRow row_of(const std::string& name) {
        TaxonQuery q;
        q.limit = 2000;
        auto rows = taxa_list_query(db(), q).value();
        for (auto& r : rows)
            if (r.scientific_name == name) return r;
        ADD_FAILURE() << name << " not listed";
        return {};
    }

    // The directory is declared before the project because members are built in this order and
    // destroyed in reverse: the folder exists before the project is made in it and outlasts the
    // open connection.
    TempDir dir;
    OpenProject project = make_project(dir);
    // Filled and read with operator[], which gives 0 for a name that was never added, so a
    // misspelled name turns into id 0 rather than an error.
    std::map<std::string, int64_t> ids;
    int64_t habitat = 0, deskripsi = 0, catatan = 0;
    // The nine taxa added in SetUp less the two trashed ones; this is what a filter that selects
    // nothing in particular must list.
    const std::set<std::string> live{"Plantae",           "Moraceae",      "Ficus",         "Ficus benjamina",
                                     "Ficus elastica",    "Abrus precatorius", "Orphanus minor"};
};

TEST_F(TaxaList, EveryStatusKeySelectsItsTaxa) {
    // Keys are matched exactly: "P106" and "semua" are unknown and give the whole live list, not
    // an empty one. For "nostatus", the category LC of Abrus precatorius does not count as a
    // status, and the taxa above species level are not listed.
    const std::map<std::string, std::set<std::string>> cases = {
        {"incomplete", {"Plantae", "Moraceae", "Ficus", "Ficus elastica", "Orphanus minor"}},
        {"nomedia", {"Plantae", "Moraceae", "Ficus", "Ficus elastica", "Abrus precatorius", "Orphanus minor"}},
        {"p106", {"Ficus benjamina"}},
        {"cites", {"Ficus elastica"}},
        {"threatened", {"Ficus benjamina"}},
        {"nostatus", {"Abrus precatorius", "Orphanus minor"}},
        {"unchecked", {"Plantae", "Abrus precatorius", "Orphanus minor"}},
        {"changed", {"Moraceae", "Ficus", "Ficus elastica"}},
        {"review", {"Ficus elastica"}},
        {"excluded", {"Abrus precatorius"}},
        {"P106", live},
        {"semua", live},
        {"", live},
    };
    for (const auto& [key, want] : cases) {
        TaxonQuery q;
        q.status = key;
        EXPECT_EQ(name_set(q), want) << "status " << key;
    }
}

TEST_F(TaxaList, EverySortOrdersTheList) {
    const std::map<std::string, std::vector<std::string>> cases = {
        {"", {"Abrus precatorius", "Ficus benjamina", "Ficus elastica", "Orphanus minor"}},
        {"name", {"Abrus precatorius", "Ficus benjamina", "Ficus elastica", "Orphanus minor"}},
        {"apa saja", {"Abrus precatorius", "Ficus benjamina", "Ficus elastica", "Orphanus minor"}},
        // equal sort order falls back to the name
        {"custom", {"Orphanus minor", "Abrus precatorius", "Ficus elastica", "Ficus benjamina"}},
        // Moraceae and moraceae are one family
        {"family", {"Abrus precatorius", "Orphanus minor", "Ficus benjamina", "Ficus elastica"}},
        {"updated", {"Abrus precatorius", "Ficus benjamina", "Orphanus minor", "Ficus elastica"}},
        {"created", {"Ficus benjamina", "Ficus elastica", "Orphanus minor", "Abrus precatorius"}},
    };
    for (const auto& [sort, want] : cases) {
        TaxonQuery q;
        // Leaves the four species-level taxa, the ones whose sort orders and times SetUp sets
        // apart.
        q.species_only = true;
        q.sort = sort;
        EXPECT_EQ(names(q), want) << "sort " << sort;
    }
}

TEST_F(TaxaList, SearchTextByLengthAndWildcards) {
    // A short text is compared with the start of a whole name, not of each word: "be" finds Ficus
    // benjamina through Beringin, not through its epithet. From three characters on, the words are
    // looked up separately and all must occur, so "ficus ben" leaves out Abrus precatorius, which
    // has only the first. There % is an ordinary character, and "%ic" finds nothing. A text of
    // blanks alone, the wide U+3000 included, filters nothing.
    const std::map<std::string, std::set<std::string>> cases = {
        {"", live},
        {" \t\u3000", live},
        // short texts: prefix of the scientific name or of any alternative name, any case
        {"f", {"Ficus", "Ficus benjamina", "Ficus elastica"}},
        {"fI", {"Ficus", "Ficus benjamina", "Ficus elastica"}},
        {"be", {"Ficus benjamina"}},
        {"K", {"Ficus elastica"}},
        // the user's % and _ keep their LIKE meaning
        {"_r", {"Orphanus minor"}},
        {"%a", {"Plantae", "Moraceae", "Ficus benjamina", "Ficus elastica", "Abrus precatorius", "Orphanus minor"}},
        // three characters or more: any substring of names or contents
        {"fic", {"Ficus", "Ficus benjamina", "Ficus elastica", "Abrus precatorius"}},
        {"FICUS", {"Ficus", "Ficus benjamina", "Ficus elastica", "Abrus precatorius"}},
        {"merambat", {"Abrus precatorius"}},
        {"ficus ben", {"Ficus benjamina"}},
        {"waringin", {"Ficus benjamina"}},
        {"\"benjamina\"", {"Ficus benjamina"}},
        {"bej\"amina", {}},
        {"tristis", {}},
        {"a bcd", {}},
        {"%ic", {}},
        {"\"\"\"", {}},
        {"beracun", {"Abrus precatorius"}},
    };
    for (const auto& [text, want] : cases) {
        TaxonQuery q;
        q.text = text;
        EXPECT_EQ(name_set(q), want) << "text [" << text << "]";
    }
}

TEST_F(TaxaList, RankParentFamilyAndSubset) {
    struct Case {
        const char* what;
        TaxonQuery q;
        std::set<std::string> want;
    };
    // This query and parent_over_roots set two fields that contradict each other; the expected
    // sets show which one is obeyed and which is ignored.
    TaxonQuery genus_over_species;
    genus_over_species.rank = "genus";
    genus_over_species.species_only = true;
    TaxonQuery species;
    species.species_only = true;
    TaxonQuery parent_over_roots;
    parent_over_roots.parent_id = ids["Ficus"];
    parent_over_roots.roots_only = true;
    TaxonQuery roots;
    roots.roots_only = true;
    TaxonQuery family;
    family.family = "MORACEAE";
    TaxonQuery subset;
    subset.subset_id = 1;
    // Conditions add up: the subset holds Ficus benjamina and Abrus precatorius, the family leaves
    // only the second, and the text and rank must keep it.
    TaxonQuery combined;
    combined.subset_id = 1;
    combined.family = "fabaceae";
    combined.text = "abr";
    combined.rank = "species";
    const Case cases[] = {
        {"rank wins over speciesOnly", genus_over_species, {"Ficus"}},
        {"species level", species, {"Ficus benjamina", "Ficus elastica", "Abrus precatorius", "Orphanus minor"}},
        {"parent wins over rootsOnly", parent_over_roots, {"Ficus benjamina", "Ficus elastica"}},
        {"children of a trashed taxon are roots", roots, {"Plantae", "Abrus precatorius", "Orphanus minor"}},
        {"family ignores case", family, {"Moraceae", "Ficus", "Ficus benjamina", "Ficus elastica"}},
        {"subset members", subset, {"Ficus benjamina", "Abrus precatorius"}},
        {"all together", combined, {"Abrus precatorius"}},
    };
    for (const auto& c : cases) EXPECT_EQ(name_set(c.q), c.want) << c.what;
}

TEST_F(TaxaList, TotalsTheKeptCountsHoldAgreeWithTheListAlsoWhenTheCountsCannotBeTrusted) {
    struct Case {
        const char* what;
        TaxonQuery q;
        // want is the total while the kept counts are up to date, want_after_write the total once
        // a species has been added without them noticing.
        size_t want, want_after_write;
    };
    auto query = [](bool species, std::string status, std::string family) {
        TaxonQuery q;
        q.species_only = species;
        q.status = std::move(status);
        q.family = std::move(family);
        return q;
    };
    const Case cases[] = {
        {"every live taxon", query(false, "", ""), 7, 8},
        {"species level", query(true, "", ""), 4, 5},
        {"marked for review", query(false, "review", ""), 1, 1},
        {"threatened, the trash aside", query(false, "threatened", ""), 2, 3},
        {"species never checked", query(true, "unchecked", ""), 2, 3},
        {"species without media", query(true, "nomedia", ""), 3, 4},
        {"species of a family in any case", query(true, "", "MORACEAE"), 2, 3},
        {"species of no family", query(true, "", "Rosaceae"), 0, 0},
        {"an unknown status filters nothing", query(true, "semua", ""), 4, 5},
    };
    // Gives one live and one trashed taxon a threatened category. The live total becomes 2, Ficus
    // benjamina and Ficus elastica; a 3 would mean that the trashed Ficus tristis was counted.
    sql(db(), "UPDATE taxon SET iucn_category = 'CR' WHERE scientific_name IN ('Ficus elastica', 'Ficus tristis')");
    for (const auto& c : cases) EXPECT_EQ(name_set(c.q).size(), c.want) << c.what;
    // A write made past the triggers: the counts are out of date, and the
    // totals come from the rows.
    sql(db(),
        "DROP TRIGGER kept_taxon_add; INSERT INTO taxon(scientific_name, rank, family, iucn_category) "
        "VALUES('Ficus religiosa', 'species', 'Moraceae', 'EN')");
    // The new species is live, threatened, never checked and without media, so each total it
    // belongs to grows by one, such as 4 to 5 for species level. A kept count still in use would
    // give the old number and disagree with the list inside name_set.
    for (const auto& c : cases) EXPECT_EQ(name_set(c.q).size(), c.want_after_write) << c.what << ", after the write";
}

// A total asked again (each page of a list) is remembered; every kind of
// write must be seen before the next answer, a rolled-back one too.
TEST_F(TaxaList, ARememberedTotalFollowsEveryWrite) {
    // At first "ficus" matches Ficus, its two live species and, by content, Abrus precatorius,
    // which makes 4. The family leaves out Abrus and gives 3, and only Ficus elastica has a CITES
    // entry.
    TaxonQuery text, text_family, cites;
    text.text = "ficus";
    text_family.text = "ficus";
    text_family.family = "Moraceae";
    cites.status = "cites";
    const int64_t fe = ids["Ficus elastica"];
    auto totals = [&](const std::string& after) {
        std::vector<size_t> out;
        // Each query is asked twice in a row, so that the second answer can come from the
        // remembered total; name_set compares it with the rows both times.
        for (const auto* q : {&text, &text_family, &cites}) {
            out.push_back(name_set(*q).size());
            EXPECT_EQ(name_set(*q).size(), out.back()) << after;
        }
        return out;
    };
    using Totals = std::vector<size_t>;
    EXPECT_EQ(totals("at first"), (Totals{4, 3, 1}));

    trash_taxon(db(), fe);
    EXPECT_EQ(totals("a write of this connection"), (Totals{3, 2, 0}));

    // A plain SQLite connection stands for another program. The project's own connection takes no
    // part in these writes, so a total that followed only its own changes would stay at 3, 2 and
    // 0.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "data.sqlite").c_str(), &other), SQLITE_OK);
    const std::string writes = fmt::format(
        "UPDATE taxon SET deleted_at = datetime('now') WHERE id = {}; "
        "INSERT INTO taxon_status(taxon_id, cites_appendix) VALUES({}, 'I')",
        ids["Ficus benjamina"], ids["Abrus precatorius"]);
    EXPECT_EQ(sqlite3_exec(other, writes.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(totals("a write of another connection"), (Totals{2, 1, 1}));

    sql(db(), "BEGIN");
    trash_taxon(db(), ids["Ficus"]);
    // Only Abrus precatorius still matches the text. The totals worked out here belong to the open
    // transaction and must not outlive it: after the rollback the answers have to go back to 2, 1
    // and 1.
    EXPECT_EQ(totals("inside a transaction"), (Totals{1, 0, 1}));
    sql(db(), "ROLLBACK");
    EXPECT_EQ(totals("after its rollback"), (Totals{2, 1, 1}));
}

TEST_F(TaxaList, RowColumns) {
    auto fb = row_of("Ficus benjamina");
    EXPECT_EQ(fb.id, ids["Ficus benjamina"]);
    EXPECT_EQ(fb.authorship, "L.");
    EXPECT_EQ(fb.common_name, "Waringin");  // lowest sort order among vernacular and local names
    EXPECT_EQ(fb.filled_topics, 2);
    EXPECT_EQ(fb.media_count, 3);
    // Media ids start at 1 in a fresh file, so 2 is b.jpg, the second one added.
    ASSERT_TRUE(fb.thumb_id);
    EXPECT_EQ(*fb.thumb_id, 2);  // the primary image, not the primary video
    EXPECT_EQ(fb.iucn, "VU");
    EXPECT_TRUE(fb.p106);
    // A taxon without a CITES entry gives an empty text here, not a null.
    EXPECT_EQ(fb.cites, "");
    EXPECT_EQ(fb.name_check_status, "valid");

    auto fe = row_of("Ficus elastica");
    EXPECT_EQ(fe.filled_topics, 1);  // an empty text is not a filled topic
    EXPECT_TRUE(fe.needs_review);
    EXPECT_FALSE(fe.p106);
    EXPECT_EQ(fe.cites, "II");

    auto ab = row_of("Abrus precatorius");
    EXPECT_EQ(ab.common_name, "");
    EXPECT_EQ(ab.filled_topics, 2);  // excluded topics count here
    EXPECT_FALSE(ab.thumb_id);
    EXPECT_TRUE(ab.excluded);
    EXPECT_FALSE(ab.p106);
    EXPECT_EQ(ab.cites, "");

    EXPECT_EQ(row_of("Ficus").child_count, 2);  // the trashed child is not counted

    // The key order is part of the check. thumbId is an optional and is written as null when there
    // is no image, so the key is always there to read.
    auto j = to_json(ab);
    const std::vector<std::string> keys = {"id",         "scientificName", "authorship", "rank",
                                           "family",     "commonName",     "nameCheckStatus", "needsReview",
                                           "excluded",   "filledTopics",   "mediaCount", "thumbId",
                                           "childCount", "iucn",           "p106",       "cites"};
    std::vector<std::string> got;
    for (auto it = j.begin(); it != j.end(); ++it) got.push_back(it.key());
    EXPECT_EQ(got, keys);
    EXPECT_TRUE(j["thumbId"].is_null());
}

TEST(TaxaListPaging, LimitAndOffsetBoundaries) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    sql(c, "BEGIN");
    // 2100 taxa are more than the largest page of 2000. The padded numbers make name order equal
    // to insertion order, so the row at offset 200 has to be "Genus sp0200".
    for (int i = 0; i < 2100; ++i) add_taxon(c, {fmt::format("Genus sp{:04}", i)});
    sql(c, "COMMIT");
    struct Case {
        int64_t limit, offset;
        size_t rows;
        const char* first;
    };
    // A limit of zero or less means 200 and one above 2000 is cut to 2000; a negative offset
    // starts at the first row. At offset 2098 only two of the 2100 rows are left, and at 2100 the
    // page is empty without being an error.
    const Case cases[] = {
        {0, 0, 200, "Genus sp0000"},     {-5, 0, 200, "Genus sp0000"},    {1, 0, 1, "Genus sp0000"},
        {1999, 0, 1999, "Genus sp0000"}, {2000, 0, 2000, "Genus sp0000"}, {5000, 0, 2000, "Genus sp0000"},
        {10, -10, 10, "Genus sp0000"},   {10, 200, 10, "Genus sp0200"},   {5, 2098, 2, "Genus sp2098"},
        {5, 2100, 0, nullptr},
    };
    for (const auto& k : cases) {
        TaxonQuery q;
        q.limit = k.limit;
        q.offset = k.offset;
        auto rows = taxa_list_query(c, q).value();
        EXPECT_EQ(rows.size(), k.rows) << "limit " << k.limit << " offset " << k.offset;
        if (k.first && !rows.empty()) EXPECT_EQ(rows.front().scientific_name, k.first);
        EXPECT_EQ(taxa_count_query(c, q).value(), 2100);
        EXPECT_EQ(taxon_ids_search(c, q).value().size(), 2100u);  // never paged
    }
}

// A text matching thousands of taxa pages by walking the name index rather
// than sorting every match; the pages must be the same either way.
TEST(TaxaListPaging, ManyTextMatchesGiveTheSamePages) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    sql(c, "BEGIN");
    // Odd numbers become Ficus, so there are 2500 matches, and in name order they stand after all
    // the Abrus rows.
    for (int i = 0; i < 5000; ++i) add_taxon(c, {fmt::format("{} sp{:04}", i % 2 ? "Ficus" : "Abrus", i)});
    add_taxon(c, {"Ficus trashed"});
    // The trashed name sorts after every "Ficus sp" name, so if it slipped in it would lengthen
    // the last page; the check on the name's start below would catch it as well.
    sql(c, "UPDATE taxon SET deleted_at = datetime('now') WHERE scientific_name = 'Ficus trashed'");
    sql(c, "COMMIT");
    reindex(c);
    for (const char* sort : {"", "custom", "created"}) {
        // The first page, a page that ends exactly at the last of the 2500 matches, and one that
        // runs out after 20 of its 50 rows.
        for (auto [offset, limit] : {std::pair<int64_t, int64_t>{0, 100}, {2400, 100}, {2480, 50}}) {
            TaxonQuery q;
            q.text = "ficus";
            q.sort = sort;
            q.offset = offset;
            q.limit = limit;
            auto rows = taxa_list_query(c, q).value();
            // the same statement without the walk, as the reference
            auto w = taxon_filter_build(q);
            auto st = c.prepare(taxa_list_sql(w, sort, false)).value();
            // taxon_where_bind returns the number of the next free parameter; the statement takes
            // the limit there and the offset after it.
            int next = taxon_where_bind(st, w);
            st.bind(next, limit).bind(next + 1, offset);
            std::vector<int64_t> want, got;
            while (st.step().value()) want.push_back(st.int64(0).value());
            for (const auto& r : rows) got.push_back(r.id);
            // Only the names are unique here. The taxa are added without a sort order of their
            // own, so under the other sorts the size of the page is what can be compared.
            if (std::string(sort).empty()) EXPECT_EQ(got, want) << "offset " << offset;
            else EXPECT_EQ(got.size(), want.size()) << sort;  // ties may come in either order
            for (const auto& r : rows) EXPECT_TRUE(r.scientific_name.starts_with("Ficus sp")) << r.scientific_name;
        }
    }
    TaxonQuery q;
    q.text = "ficus";
    q.offset = 2490;
    auto rows = taxa_list_query(c, q).value();
    ASSERT_EQ(rows.size(), 10u);
    // Matches have odd numbers, so the one at offset 2490 is 2 * 2490 + 1 = 4981, and ten are left
    // up to 4999.
    EXPECT_EQ(rows.front().scientific_name, "Ficus sp4981");
    EXPECT_EQ(taxa_count_query(c, q).value(), 2500);

    // Equal pages would not show whether the index is walked at all, so the plan of the statement
    // built with true is checked too. Column 3 of EXPLAIN QUERY PLAN holds the readable step.
    auto w = taxon_filter_build(q);
    auto plan = c.prepare("EXPLAIN QUERY PLAN " + taxa_list_sql(w, "", true)).value();
    int next = taxon_where_bind(plan, w);
    plan.bind(next, int64_t{100}).bind(next + 1, int64_t{0});
    std::string text;
    while (plan.step().value()) text += plan.text(3).value() + "\n";
    EXPECT_NE(text.find("SCAN t USING INDEX fast_taxon_live_name"), std::string::npos) << text;
}

// Matches that sit together far down the order (one genus late in the
// alphabet) make the walk give up early; the page then comes from marking
// the matches and walking the name index, and must still be the same.
TEST(TaxaListPaging, ClusteredTextMatchesGiveTheSamePages) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    sql(c, "BEGIN");
    // Together with the next lines this puts 4000 taxa that do not match between the first match
    // and the other 2500: "Abrus ficusoides" sorts before "Abrus sp0000", and the Ficus names come
    // after them all.
    for (int i = 0; i < 4000; ++i) add_taxon(c, {fmt::format("Abrus sp{:04}", i)});
    add_taxon(c, {"Abrus ficusoides"});
    for (int i = 0; i < 2500; ++i) add_taxon(c, {fmt::format("Ficus sp{:04}", i)});
    add_taxon(c, {"Ficus trashed"});
    sql(c, "UPDATE taxon SET deleted_at = datetime('now') WHERE scientific_name = 'Ficus trashed'");
    sql(c, "COMMIT");
    reindex(c);
    // There are 2501 live matches, so the page from 2495 holds the last six.
    for (auto [offset, limit] : {std::pair<int64_t, int64_t>{0, 100}, {2400, 100}, {2495, 50}}) {
        TaxonQuery q;
        q.text = "ficus";
        q.offset = offset;
        q.limit = limit;
        auto rows = taxa_list_query(c, q).value();
        auto w = taxon_filter_build(q);
        auto st = c.prepare(taxa_list_sql(w, "", false)).value();
        int next = taxon_where_bind(st, w);
        st.bind(next, limit).bind(next + 1, offset);
        std::vector<int64_t> want, got;
        while (st.step().value()) want.push_back(st.int64(0).value());
        for (const auto& r : rows) got.push_back(r.id);
        // The names are unique, so there are no ties and the ids must agree in order, not only in
        // number.
        EXPECT_EQ(got, want) << "offset " << offset;
    }
    TaxonQuery first;
    first.text = "ficus";
    // A page of two has to reach across the gap: its first row stands before the 4000 other taxa
    // and its second after them.
    first.limit = 2;
    auto rows = taxa_list_query(c, first).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].scientific_name, "Abrus ficusoides");
    EXPECT_EQ(rows[1].scientific_name, "Ficus sp0000");
}

// A status that few taxa have (or none) takes its page from the status's
// index instead of walking the order; the pages, ties included, must be the
// ones the walk gives, and a status that many taxa have still walks.
TEST(TaxaListPaging, FewStatusMatchesGiveTheSamePages) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    sql(c, "BEGIN");
    for (int i = 0; i < 2600; ++i) {
        // names and times repeat, so ties decide the order of many rows
        const int64_t id = add_taxon(c, {fmt::format("{} sp{:03}", i % 3 ? "Ficus" : "ficus", i % 400)});
        // Every 37th row is marked for review, 71 in all, while all but every 50th is threatened,
        // so one status is rare and the other common. No row sets excluded, which gives the case
        // without matches. Seven sort orders, five update days and three creation days over 2600
        // rows make long runs of equal keys. Names tie as well: rows 0 and 400 are "ficus sp000"
        // and "Ficus sp000", equal when case is ignored.
        set_taxon(c, id, fmt::format("needs_review = {}, iucn_category = '{}', sort_order = {}, "
                                     "updated_at = '2024-01-{:02}', created_at = '2023-02-{:02}'",
                                     i % 37 == 0 ? 1 : 0, i % 50 ? "VU" : "LC", i % 7, 1 + i % 5, 1 + i % 3));
    }
    sql(c, "UPDATE taxon SET deleted_at = datetime('now') WHERE id % 74 = 0");
    sql(c, "COMMIT");
    for (const char* status : {"review", "excluded", "threatened"}) {
        for (const char* sort : {"", "custom", "family", "updated", "created"}) {
            // A limit of 0 asks for the default page. From offset 60 at most 11 review rows are
            // left, so that page ends before its limit.
            for (auto [offset, limit] : {std::pair<int64_t, int64_t>{0, 0}, {20, 15}, {60, 200}}) {
                TaxonQuery q;
                q.status = status;
                q.sort = sort;
                q.offset = offset;
                q.limit = limit;
                auto rows = taxa_list_query(c, q).value();
                auto w = taxon_filter_build(q);
                auto st = c.prepare(taxa_list_sql(w, sort, false)).value();
                int next = taxon_where_bind(st, w);
                // The list turns a limit of 0 into its default by itself; the reference statement
                // takes the number as bound, so the same conversion has to be made here.
                st.bind(next, taxa_effective_limit(limit)).bind(next + 1, offset);
                std::vector<int64_t> want, got;
                while (st.step().value()) want.push_back(st.int64(0).value());
                for (const auto& r : rows) got.push_back(r.id);
                // The ids are compared in order, so both routes must settle ties in the same way;
                // otherwise a taxon could appear on two pages or on none when the route changes.
                EXPECT_EQ(got, want) << status << " sorted by '" << sort << "' from " << offset;
            }
        }
    }
    TaxonQuery review;
    review.status = "review";
    // The largest page holds all the review rows at once, so its size must equal the count.
    review.limit = 2000;
    auto rows = taxa_list_query(c, review).value();
    EXPECT_EQ(static_cast<int64_t>(rows.size()), taxa_count_query(c, review).value());
    for (const auto& r : rows) EXPECT_TRUE(r.needs_review) << r.scientific_name;
}

TEST(TaxonFilter, ValuesFollowTheConditionsAndStayOutOfTheText) {
    TaxonQuery q;
    // Values with quote marks and SQL words: had the builder pasted one into the statement, the
    // searches for DROP and 1=1 below would find it.
    q.text = "x'); DROP TABLE taxon; --";
    q.rank = "species' OR 1=1 --";
    q.family = "Moraceae";
    q.subset_id = 4;
    q.parent_id = 9;
    q.status = "review";
    auto w = taxon_filter_build(q);
    EXPECT_EQ(w.sql.find("DROP"), std::string::npos);
    EXPECT_EQ(w.sql.find("1=1"), std::string::npos);
    // Text, rank, family, subset and parent each add one value; the status is a fixed condition
    // and adds none. The values are bound by position, so they must stand in the order of their
    // conditions in the text.
    ASSERT_EQ(w.values.size(), 5u);
    // Each word is wrapped in double quotes, so the search index reads signs such as ) and -- as
    // text to look for and not as part of its query language.
    EXPECT_EQ(std::get<std::string>(w.values[0]), "\"x');\" \"DROP\" \"TABLE\" \"taxon;\" \"--\"");
    EXPECT_EQ(std::get<std::string>(w.values[1]), q.rank);
    EXPECT_EQ(std::get<std::string>(w.values[2]), "Moraceae");
    EXPECT_EQ(std::get<int64_t>(w.values[3]), 4);
    EXPECT_EQ(std::get<int64_t>(w.values[4]), 9);
    EXPECT_TRUE(w.sql.starts_with("t.deleted_at IS NULL AND "));
    EXPECT_TRUE(w.sql.ends_with("t.needs_review = 1"));

    TaxonQuery two;
    // The blanks are cut off first, which leaves two characters and so the short form: a prefix
    // pattern, bound once for the scientific name and once for the alternative names.
    two.text = " Ab ";
    auto w2 = taxon_filter_build(two);
    ASSERT_EQ(w2.values.size(), 2u);
    EXPECT_EQ(std::get<std::string>(w2.values[0]), "Ab%");
    EXPECT_EQ(std::get<std::string>(w2.values[1]), "Ab%");
}

TEST(TaxonQueryJson, MissingKeysTakeDefaultsWrongTypesFail) {
    auto q = taxon_query_from_json(Json::parse(
        R"({"text":"fic","parentId":null,"subsetId":3,"rootsOnly":true,"limit":50,"offset":-1,"extra":1})"));
    ASSERT_TRUE(q) << q.error().text();
    EXPECT_EQ(q->text, "fic");
    EXPECT_FALSE(q->parent_id);
    EXPECT_EQ(q->subset_id, 3);
    EXPECT_TRUE(q->roots_only);
    EXPECT_FALSE(q->species_only);
    EXPECT_EQ(q->limit, 50);
    // Decoding keeps the negative offset as it is; it is the list query that starts such a page at
    // the first row.
    EXPECT_EQ(q->offset, -1);

    // A number is not taken for a boolean, nor a text for an id, and the query itself has to be an
    // object. Only absent keys, and null for an optional, fall back to a default.
    const char* bad[] = {R"({"text":5})", R"({"limit":1.5})", R"({"parentId":"7"})", R"({"speciesOnly":1})",
                         R"([1])"};
    for (const char* text : bad) EXPECT_FALSE(taxon_query_from_json(Json::parse(text))) << text;
}

}  // namespace

// A text's count is read from the search index alone while its rows are
// known to be of live taxa only; it must equal the plain statement over the
// taxa after every way the program or another program changes them, and
// whenever the rows cannot be trusted the taxa are looked at.
TEST(TaxaTextCount, EqualsThePlainStatementAfterEveryKindOfWrite) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    std::vector<int64_t> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(add_taxon(c, {fmt::format("Ficus sp{:02}", i)}));
    add_taxon(c, {"Abrus precatorius"});
    reindex(c);

    TaxonQuery q;
    q.text = "ficus";
    // The reference: it reads the same index but looks each match up among the live taxa, so it
    // stays right even when the index holds rows of trashed or deleted ones.
    auto plain = [&] {
        auto st = c.prepare("SELECT COUNT(*) FROM taxon t WHERE t.deleted_at IS NULL AND t.id IN "
                            "(SELECT rowid FROM search_index WHERE search_index MATCH '\"ficus\"')")
                      .value();
        EXPECT_TRUE(st.step().value());
        return st.int64(0).value();
    };
    auto trusted = [&] { return db::search_rows_live_only(c).value(); };
    // Checks the answer and also whether the index rows are trusted on their own. Without the
    // second check a count that had needlessly gone over to reading the taxa would pass unnoticed.
    auto agree = [&](const char* after, bool fast) {
        EXPECT_EQ(taxa_count_query(c, q).value(), plain()) << after;
        EXPECT_EQ(trusted(), fast) << after;
    };
    agree("nothing", true);

    ASSERT_TRUE(taxa_trash(c, {ids[0]}));
    agree("the program's trash", true);
    ASSERT_TRUE(taxa_untrash(c, {ids[0]}));
    agree("the program's restore", true);
    ASSERT_TRUE(taxa_trash(c, {ids[1]}));
    ASSERT_TRUE(trash_purge(c));
    agree("emptying the trash", true);

    // Another program, knowing nothing of the search index.
    sql(c, fmt::format("UPDATE taxon SET deleted_at = datetime('now') WHERE id = {}", ids[2]));
    agree("trashed by SQL", true);
    // The index row has to go together with the taxon; left behind, it would be counted by the
    // index alone but not by the plain statement.
    sql(c, fmt::format("DELETE FROM taxon WHERE id = {}", ids[3]));
    agree("deleted by SQL", true);
    // The index is keyed by taxon id, so after this change a row kept under the old id would
    // belong to no taxon.
    sql(c, fmt::format("UPDATE taxon SET id = 9000 WHERE id = {}", ids[4]));
    agree("id changed by SQL", true);

    // Trashed with triggers switched off: its row stays, so the count looks
    // at the taxa until the row is gone.
    sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    // The index still holds the row of this trashed taxon, so counting index rows alone would give
    // one too many.
    sql(c, fmt::format("UPDATE taxon SET deleted_at = datetime('now') WHERE id = {}", ids[5]));
    sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
    agree("trashed with triggers off", false);
    // Refreshing a trashed taxon takes its row out of the index, after which the rows can be
    // trusted again.
    ASSERT_TRUE(search_index_refresh(c, ids[5]));
    agree("its row refreshed", true);

    // A file whose triggers were dropped, with a row of a taxon that is gone.
    sql(c, "DROP TRIGGER search_guard_gone");
    // With the trigger gone, the index keeps the row of this deleted taxon. The count must notice
    // that and look at the taxa instead.
    sql(c, fmt::format("DELETE FROM taxon WHERE id = {}", ids[6]));
    agree("guard dropped", false);
    // Making the trigger again is not enough, since it acts only on later writes. The call also
    // has to remove the row left behind meanwhile, which the count by rowid below confirms.
    ASSERT_TRUE(db::query_support_ensure(c));
    agree("guard made again", true);
    EXPECT_EQ(c.query_int(fmt::format("SELECT COUNT(*) FROM search_index WHERE rowid = {}", ids[6])).value(), 0);

    // A trash too large to look through.
    sql(c, "BEGIN");
    for (int i = 0; i < 2001; ++i) add_taxon(c, {fmt::format("Abrus sp{:04}", i)});
    // The pattern leaves Abrus precatorius live. The triggers are all in place here, yet the rows
    // are not trusted: with this many trashed taxa the check is given up and the count goes to the
    // taxa, still with the right answer.
    sql(c, "UPDATE taxon SET deleted_at = datetime('now') WHERE scientific_name LIKE 'Abrus sp%'");
    sql(c, "COMMIT");
    agree("a large trash", false);
}

// A search index made without its sizes table is cleaned through its own rows
// when the triggers are made.
TEST(TaxaTextCount, AnIndexWithoutItsSizesTableIsCleanedToo) {
    TempDir dir;
    auto p = make_project(dir);
    auto& c = p.connection;
    const int64_t kept = add_taxon(c, {"Ficus benjamina"});
    const int64_t gone = add_taxon(c, {"Ficus elastica"});
    // columnsize = 0 makes FTS5 leave out the table of row sizes, so the cleaning cannot look
    // there for the ids it holds. The triggers are dropped as well, so that the delete below
    // leaves its row in the index.
    sql(c, "DROP TRIGGER search_guard_gone; DROP TRIGGER search_guard_change; DROP TABLE search_index; "
           "CREATE VIRTUAL TABLE search_index USING fts5(names, content, tokenize = 'trigram', columnsize = 0)");
    reindex(c);
    sql(c, fmt::format("DELETE FROM taxon WHERE id = {}", gone));
    // Has to find the row of the deleted taxon by reading the index itself and remove it, while
    // the row of the kept taxon stays.
    ASSERT_TRUE(db::query_support_ensure(c));
    EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM search_index").value(), 1);
    EXPECT_EQ(c.query_int(fmt::format("SELECT COUNT(*) FROM search_index WHERE rowid = {}", kept)).value(), 1);
    TaxonQuery q;
    q.text = "ficus";
    EXPECT_EQ(taxa_count_query(c, q).value(), 1);
}
