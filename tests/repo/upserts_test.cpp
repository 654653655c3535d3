// The validated upserts around a taxon: names, subsets, references, topics
// and glossary terms.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "repo/glossary.h"
#include "repo/taxon_extras.h"
#include "repo/topics.h"
#include "support/test_project.h"

using namespace tk;
using tk::testing::TestProject;

namespace {

// Each test starts from these rows. Ids 1 and 2 are fixed so that tests can refer to them, and the
// topic's order 3 makes the next number, 4, distinguishable from a plain row count.
struct Upserts : ::testing::Test {
    TestProject p;
    void SetUp() override {
        p.exec("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Rafflesia arnoldii'), (2, 'Ficus')");
        p.exec("INSERT INTO topic(id, title, sort_order) VALUES (1, 'Habitat', 3)");
        p.exec("INSERT INTO subset(id, name) VALUES (1, 'Endemik')");
        p.exec("INSERT INTO glossary_set(id, name) VALUES (1, 'Umum'), (2, 'Lain')");
        p.exec("INSERT INTO glossary_term(id, set_id, term) VALUES (1, 1, 'Daun')");
    }
    // Builds a name for taxon 1 without an id, so an upsert treats it as new. A blank type is
    // stored as vernacular.
    AltName alt(const char* name, const char* type = "") {
        AltName a;
        a.taxon_id = 1;
        a.name = name;
        a.name_type = type;
        return a;
    }
    // An id of 0 asks the upsert to insert; any id used otherwise here names the row to edit.
    Topic topic(int64_t id, const char* title) {
        Topic t;
        t.id = id;
        t.title = title;
        return t;
    }
    GlossaryTerm term(int64_t id, int64_t set, const char* text) {
        GlossaryTerm g;
        g.id = id;
        g.set_id = set;
        g.term = text;
        return g;
    }
};

}  // namespace

// Runs each refused call once and compares both the message and the row counts of the tables
// around it.
TEST_F(Upserts, EachValidationMessageWritesNothing) {
    struct Case {
        const char* label;
        // Holding the call as a function delays it until the loop, so the first snapshot is taken
        // before any upsert has run.
        std::function<Status()> call;
        const char* message;
    };
    // The upserts return results that carry a value; this drops the value and keeps the error, so
    // that one table can hold them all.
    auto st = [](auto r) -> Status {
        if (!r) return fail(r.error());
        return {};
    };
    Reference blank_ref;
    blank_ref.citation = " \t ";
    const Case cases[] = {
        {"alt name of markup only", [&] { return st(alt_name_upsert(p.conn(), alt("<i> </i>"))); },
         "Nama wajib diisi"},
        {"blank subset", [&] { return st(subset_upsert(p.conn(), 0, "  ", "")); }, "Nama subset wajib diisi"},
        {"subset in other case", [&] { return st(subset_upsert(p.conn(), 0, " endemik ", "")); },
         "Subset \"endemik\" sudah ada"},
        {"blank citation", [&] { return st(reference_upsert(p.conn(), blank_ref, 1)); }, "Sitasi wajib diisi"},
        {"blank topic", [&] { return st(topic_upsert(p.conn(), topic(0, "  "))); }, "Nama kolom wajib diisi"},
        {"topic in other case", [&] { return st(topic_upsert(p.conn(), topic(0, "HABITAT "))); },
         "Kolom \"HABITAT\" sudah ada"},
        {"blank term", [&] { return st(glossary_term_upsert(p.conn(), term(0, 1, " "))); }, "Istilah wajib diisi"},
        {"term in other case", [&] { return st(glossary_term_upsert(p.conn(), term(0, 1, " daun"))); },
         "Istilah \"daun\" sudah ada di set ini"},
        {"term aliasing itself",
         [&] {
             // Unlike the other cases this one edits an existing row: term 1 is given itself as
             // alias.
             auto g = term(1, 1, "Daun");
             g.alias_of = 1;
             return st(glossary_term_upsert(p.conn(), g));
         },
         "Istilah tidak bisa menjadi alias dirinya sendiri"},
    };
    // The log is among the tables, so a refused call that still logged something would be noticed.
    const char* tables[] = {"alt_name", "subset", "reference", "taxon_reference", "topic", "glossary_term",
                            "change_log"};
    auto snapshot = [&] {
        std::vector<int64_t> n;
        for (const char* t : tables) n.push_back(p.count(fmt::format("SELECT COUNT(*) FROM {}", t)));
        return n;
    };
    const auto before = snapshot();
    for (const auto& c : cases) {
        auto r = c.call();
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().text(), c.message) << c.label;
    }
    EXPECT_EQ(snapshot(), before);
    // Row counts cannot show a changed column, so the alias case, which edits a row, needs this
    // check of its own.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM glossary_term WHERE alias_of IS NOT NULL"), 0);
}

// A name is a duplicate when taxon, type and text, ignoring case, all match; the order number runs
// over the names of the taxon whatever their type.
TEST_F(Upserts, AltNamesDeduplicateByTypeAndNumberWithinTheTaxon) {
    // The tags and outer blanks are removed before storing, which leaves "Padma raksasa"; the
    // later duplicate tests compare against that text.
    auto first = alt_name_upsert(p.conn(), alt("  Padma <b>raksasa</b> ")).value();
    EXPECT_GT(first, 0);
    // 0 means skipped as a duplicate, not failed. The first name was given no type and still
    // collides with an explicit vernacular one.
    EXPECT_EQ(alt_name_upsert(p.conn(), alt("PADMA RAKSASA", "vernacular")).value(), 0);
    // The same text under another type is a new row, and it takes order 1 after the vernacular
    // name at 0.
    auto synonym = alt_name_upsert(p.conn(), alt("Padma raksasa", "synonym")).value();
    EXPECT_GT(synonym, first);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM alt_name WHERE name='Padma raksasa' AND name_type='vernacular' "
                      "AND sort_order=0"),
              1);
    EXPECT_EQ(p.count(fmt::format("SELECT sort_order FROM alt_name WHERE id={}", synonym)), 1);
    // Saving an alternative name also refreshes the index row of its taxon, so the taxon can be
    // found by it.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM search_index WHERE rowid=1 AND names MATCH '\"raksasa\"'"), 1);

    // An edit keeps the taxon and order, and skips the duplicate test.
    AltName edit = alt("bunga bangkai", "local");
    edit.id = synonym;
    edit.taxon_id = 2;  // ignored: the row stays with its taxon
    ASSERT_EQ(alt_name_upsert(p.conn(), edit).value(), synonym);
    EXPECT_EQ(p.count(fmt::format("SELECT COUNT(*) FROM alt_name WHERE id={} AND taxon_id=1 AND sort_order=1 "
                                  "AND name_type='local'",
                                  synonym)),
              1);
    // Inserting, skipping and editing alternative names leave no entry in the change log.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log"), 0);

    AltName orphan = alt("nama");
    orphan.taxon_id = 42;
    auto fk = alt_name_upsert(p.conn(), orphan);
    ASSERT_FALSE(fk);
    EXPECT_EQ(fk.error().text(), "Entitas 42 tidak ditemukan (mungkin sudah dihapus); nama lain tidak disimpan");
}

// A new topic goes after the highest order, here 3 + 1 = 4, with its title trimmed and richtext as
// the default type.
TEST_F(Upserts, TopicsGetTheNextOrderAndKeepItOnEdit) {
    auto id = topic_upsert(p.conn(), topic(0, "  Morfologi ")).value();
    EXPECT_EQ(p.count(fmt::format("SELECT COUNT(*) FROM topic WHERE id={} AND title='Morfologi' AND "
                                  "field_type='richtext' AND sort_order=4",
                                  id)),
              1);
    // The title differs from the stored one only in case. The duplicate test must leave out the
    // row being edited, or such a rename would be refused.
    Topic rename = topic(1, "habitat");
    rename.field_type = "text";
    ASSERT_EQ(topic_upsert(p.conn(), rename).value(), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM topic WHERE id=1 AND title='habitat' AND field_type='text' AND "
                      "sort_order=3"),
              1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE entity='topik' AND action='tambah' AND "
                      "summary='Morfologi'"),
              1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE entity='topik' AND action='ubah' AND entity_id=1"), 1);
    EXPECT_EQ(topic_find_by_title(p.conn(), " MORFOLOGI").value(), id);

    // A project to which no topic has been added checks the other end of the numbering: the first
    // one gets 0.
    TestProject empty;
    EXPECT_EQ(empty.count(fmt::format("SELECT sort_order FROM topic WHERE id={}",
                                      topic_upsert(empty.conn(), topic(0, "Pertama")).value())),
              0);
}

// Covers renaming a subset to its own name in other case, adding and removing members, and the
// member count that the list shows.
TEST_F(Upserts, SubsetsRenameInOtherCaseAndCountLiveMembers) {
    EXPECT_EQ(subset_upsert(p.conn(), 1, "ENDEMIK", "#f00").value(), 1);
    auto other = subset_upsert(p.conn(), 0, "Dilindungi", "").value();
    ASSERT_TRUE(subset_members_set(p.conn(), 1, {1, 2}, true));
    ASSERT_TRUE(subset_members_set(p.conn(), 1, {1, 2}, true));  // twice: still one membership each
    ASSERT_TRUE(subset_members_set(p.conn(), other, {2}, false));  // not a member: fine
    p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 2");
    auto subsets = subsets_load(p.conn()).value();
    // The list comes sorted by name rather than by id: Dilindungi was added later and still stands
    // first.
    ASSERT_EQ(subsets.size(), 2u);
    EXPECT_EQ(subsets[0].name, "Dilindungi");
    EXPECT_EQ(subsets[1].name, "ENDEMIK");
    EXPECT_EQ(subsets[1].color, "#f00");
    EXPECT_EQ(subsets[1].count, 1);  // the trashed member keeps its row but does not count
    // Both rows belong to subset 1: the repeated add created none, and trashing taxon 2 removed
    // none.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM subset_member"), 2);
}

// Without an open transaction the batch runs in one of its own, so a bad id undoes the members
// added before it.
TEST_F(Upserts, MembersFailingMidBatchLeaveNothingHalfWritten) {
    // 999 stands between two valid ids, so taxon 1 is handled before the failure and the count of
    // 0 below shows that it was taken back.
    auto r = subset_members_set(p.conn(), 1, {1, 999, 2}, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Entitas 999 tidak ditemukan (mungkin sudah dihapus); anggota subset tidak diubah");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM subset_member"), 0);
    EXPECT_FALSE(p.conn().in_transaction());

    // Inside the caller's transaction the failure is the caller's to handle.
    ASSERT_TRUE(p.conn().exec("BEGIN IMMEDIATE"));
    // Here the call must not end a transaction it did not open; after the failure it is still
    // active, and the caller's ROLLBACK has to succeed.
    ASSERT_FALSE(subset_members_set(p.conn(), 1, {1, 999}, true));
    EXPECT_TRUE(p.conn().in_transaction());
    ASSERT_TRUE(p.conn().exec("ROLLBACK"));
}

// A reference is identified by its id alone. Citations are not compared, while the link between a
// reference and a taxon exists at most once.
TEST_F(Upserts, ReferencesLinkOnceAndDuplicateCitationsAreSeparate) {
    Reference r;
    r.citation = "  Meijer 1997. Rafflesiaceae. ";
    r.year = "1997";
    auto a = reference_upsert(p.conn(), r, 1).value();
    r.id = a;
    // With the id set this edits the same row and asks for the link to taxon 1 again, which must
    // not add a second one.
    EXPECT_EQ(reference_upsert(p.conn(), r, 1).value(), a);
    r.id = 0;
    // Id 0 inserts again despite the equal text, and without a taxon no link is made, so
    // taxon_reference still holds one row.
    auto b = reference_upsert(p.conn(), r, std::nullopt).value();
    EXPECT_NE(a, b);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_reference"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM reference WHERE citation='Meijer 1997. Rafflesiaceae.'"), 2);
}

TEST_F(Upserts, GlossaryTermsInsertAndUpdate) {
    // Terms are unique within a set, so set 2 accepts "daun" next to "Daun" in set 1. The alias
    // points to that term in the other set, which is allowed.
    auto g = term(0, 2, "  daun ");  // the same text in another set is fine
    g.definition = "<p>helai hijau</p>";
    g.alias_of = 1;
    auto id = glossary_term_upsert(p.conn(), g).value();
    EXPECT_EQ(p.count(fmt::format("SELECT COUNT(*) FROM glossary_term WHERE id={} AND term='daun' AND set_id=2 "
                                  "AND alias_of=1",
                                  id)),
              1);
    // As with topics, the row being edited is left out of the duplicate test, so changing only the
    // case of a term goes through.
    auto edit = term(1, 1, "DAUN");  // its own text in other case
    edit.no_link = true;
    EXPECT_EQ(glossary_term_upsert(p.conn(), edit).value(), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM glossary_term WHERE id=1 AND term='DAUN' AND no_link=1"), 1);
}
