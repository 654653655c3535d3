/*
 * Exercises name_check_apply, which writes the outcome of one name check to a stored taxon under a
 * set of options, against a real project database. A test adds a taxon, builds a NameCheck for its
 * id, applies it, then reads back the taxon, its synonym rows and its change log. The check
 * carries what the source answered, while the options decide which parts of that answer may alter
 * the taxon. Status and source identifiers are written even with no option on. The order of
 * effects matters too: a previous name has to be saved as a synonym with the authorship it had
 * before the rename.
 */
#include "repo/name_check_apply.h"

#include <gtest/gtest.h>

#include "repo/taxon_reads.h"
#include "support/query_fixture.h"
#include "support/temp_dir.h"

using namespace tk;
using namespace tk::testing;

namespace {

// Gives each test its own temporary project, so the counts over whole tables see just the rows
// that the test caused.
class NameCheckApply : public ::testing::Test {
protected:
    // The braces fill the new taxon by position: name, rank, family, parent, authorship. The rank
    // is fixed to species and the parent is empty, so a test that needs a genus above the taxon
    // calls add_taxon itself.
    int64_t taxon(const std::string& name, const std::string& authorship = "", const std::string& family = "") {
        return add_taxon(db(), {name, "species", family, std::nullopt, authorship});
    }
    // Starts from a check that was found, accepted and judged ok, with no accepted name, so on its
    // own it proposes no change. A test then sets just the fields whose effect it is after.
    NameCheck check(int64_t id, const std::string& source = "GBIF") {
        NameCheck c;
        c.taxon_id = id;
        c.source = source;
        c.found = true;
        c.status = "accepted";
        c.verdict = "ok";
        return c;
    }
    Status apply(const NameCheck& c, const ApplyOptions& o) { return name_check_apply(db(), c, o); }
    Taxon load(int64_t id) { return taxon_load(db(), id).value(); }
    // Joins each synonym into name|authorship|source, so one string comparison covers all three
    // columns. Ordering by id gives the order of insertion, which lets a test see that the
    // previous name was stored ahead of the listed synonyms.
    std::vector<std::string> synonyms(int64_t id) {
        auto st = db().prepare("SELECT name || '|' || authorship || '|' || source FROM alt_name "
                               "WHERE taxon_id = ?1 AND name_type = 'synonym' ORDER BY id")
                      .value();
        st.bind(1, id);
        std::vector<std::string> out;
        while (st.step().value()) out.push_back(st.text(0).value());
        return out;
    }
    // Reads the log oldest first as "action: summary". The query matches on entity_id alone and
    // not on the kind of entity, so a row about something else with the same number would turn up
    // here as well.
    std::vector<std::string> log_of(int64_t id) {
        auto st = db().prepare("SELECT action || ': ' || summary FROM change_log WHERE entity_id = ?1 ORDER BY id")
                      .value();
        st.bind(1, id);
        std::vector<std::string> out;
        while (st.step().value()) out.push_back(st.text(0).value());
        return out;
    }
    db::Connection& db() { return p.connection; }

    // Must stay declared before p: members are initialised in declaration order and make_project
    // needs the directory. Destruction runs in reverse, so the project goes before its directory
    // does.
    TempDir dir;
    OpenProject p = make_project(dir);
};

// A taxon id of 0 means the check belongs to no stored taxon. That counts as success and writes
// nothing, not even a log row, unlike an id that is set but unknown, which fails. Every option is
// on, so the id is what stops the changes.
TEST_F(NameCheckApply, WithoutTaxonNothingHappens) {
    int64_t id = taxon("Ficus benjamina");
    auto c = check(0);
    c.accepted_name = "Ficus lain";
    ASSERT_TRUE(apply(c, {true, true, true, true, true}));
    EXPECT_EQ(load(id).scientific_name, "Ficus benjamina");
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM change_log").value(), 0);
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM alt_name").value(), 0);
}

// With found false, the accepted name, family, identifier and synonyms in the check are ignored
// even though all options are on. The attempt itself is still recorded: status unknown, source and
// time of the check. The log holds the row of that update and no "cek nama" row.
TEST_F(NameCheckApply, NotFoundRecordsUnknownAndChangesNothingElse) {
    int64_t id = taxon("Ficus benjamina", "L.", "Moraceae");
    auto c = check(id);
    c.found = false;
    c.accepted_name = "Ficus lain";
    c.family = "Lainaceae";
    c.source_id = "123";
    c.synonyms = {{"Ficus nitida", ""}};
    ASSERT_TRUE(apply(c, {true, true, true, true, true}));
    auto t = load(id);
    EXPECT_EQ(t.scientific_name, "Ficus benjamina");
    EXPECT_EQ(t.authorship, "L.");
    EXPECT_EQ(t.family, "Moraceae");
    EXPECT_EQ(t.gbif_key, "");
    EXPECT_EQ(t.name_check_status, "unknown");
    EXPECT_EQ(t.name_check_source, "GBIF");
    EXPECT_TRUE(t.name_checked_at);
    EXPECT_TRUE(synonyms(id).empty());
    EXPECT_EQ(log_of(id), std::vector<std::string>{"ubah: Ficus benjamina"});
}

// The old name goes into the synonyms with its own authorship, "Thunb.", and its source is marked
// as the previous name. Genus and epithet follow the new name, so they can't go stale after a
// rename. The "ubah" row already carries the new name, and the row after it records the step from
// old to new.
TEST_F(NameCheckApply, RenameKeepsTheOldNameAsASynonym) {
    int64_t id = taxon("Ficus nitida", "Thunb.");
    auto c = check(id);
    c.accepted_name = "Ficus benjamina";
    c.accepted_authorship = "L.";
    c.verdict = "update";
    ASSERT_TRUE(apply(c, {.rename = true}));
    auto t = load(id);
    EXPECT_EQ(t.scientific_name, "Ficus benjamina");
    EXPECT_EQ(t.authorship, "L.");
    EXPECT_EQ(t.genus, "Ficus");
    EXPECT_EQ(t.specific_epithet, "benjamina");
    EXPECT_EQ(t.name_check_status, "valid");  // "changed" is stored as valid
    EXPECT_EQ(synonyms(id), std::vector<std::string>{"Ficus nitida|Thunb.|GBIF (nama sebelumnya)"});
    EXPECT_EQ(log_of(id), (std::vector<std::string>{"ubah: Ficus benjamina",
                                                    "cek nama: Ficus nitida → Ficus benjamina (GBIF)"}));
}

// An accepted name in another genus takes the taxon from under the genus of
// its old name to the new genus, made beside the old one when the project
// has none; a parent the user set apart from the name stays.
TEST_F(NameCheckApply, AnAcceptedNameInAnotherGenusMovesTheTaxonThere) {
    // The genus names differ in one character: the old one is spelt with a zero, "Bulb0phyllum",
    // and the accepted one with the letter o. They count as different genera, so correcting the
    // spelling is enough to move the taxon.
    struct Case {
        const char* what;
        bool new_genus_exists;
        bool under_old_genus;
        const char* accepted;
        bool rename;
        const char* parent_after;  // "" for the parent it had
    };
    // In the second case no "Bulbophyllum" exists, so one is created under Orchidaceae and becomes
    // the parent. In the third the taxon sits under Dendrobium, which doesn't match the genus in
    // its old name, so the rename leaves the parent alone. In the fourth just the epithet changes,
    // so the parent stays even though a "Bulbophyllum" is there to move to.
    const Case cases[] = {
        {"to the project's genus", true, true, "Bulbophyllum papuanum", true, "Bulbophyllum"},
        {"to a genus made beside the old one", false, true, "Bulbophyllum papuanum", true, "Bulbophyllum"},
        {"a parent set apart stays", true, false, "Bulbophyllum papuanum", true, ""},
        {"the same genus stays", true, true, "Bulb0phyllum papuense", true, ""},
        {"no rename, no move", true, true, "Bulbophyllum papuanum", false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case needs a project of its own, since a "Bulbophyllum" left by an earlier case
        // would spoil the one where it must not exist, and the count at the end.
        TempDir own_dir;
        OpenProject own = make_project(own_dir);
        db::Connection& c = own.connection;
        const int64_t family = add_taxon(c, {"Orchidaceae", "family"});
        const int64_t old_genus = add_taxon(c, {"Bulb0phyllum", "genus", "Orchidaceae", family});
        const int64_t apart = add_taxon(c, {"Dendrobium", "genus", "Orchidaceae", family});
        if (k.new_genus_exists) add_taxon(c, {"Bulbophyllum", "genus", "Orchidaceae", family});
        // With the old genus as parent, the tree agrees with the taxon's name and may follow a
        // rename. With Dendrobium it disagrees, which is how a parent chosen by hand looks.
        const int64_t parent = k.under_old_genus ? old_genus : apart;
        const int64_t id = add_taxon(c, {"Bulb0phyllum papuanum", "species", "Orchidaceae", parent});
        auto nc = check(id);
        nc.accepted_name = k.accepted;
        nc.verdict = "update";
        ASSERT_TRUE(name_check_apply(c, nc, {.rename = k.rename}));

        const Taxon t = taxon_load(c, id).value();
        if (*k.parent_after == 0) {
            EXPECT_EQ(t.parent_id, parent);
            continue;
        }
        ASSERT_TRUE(t.parent_id);
        const Taxon genus = taxon_load(c, *t.parent_id).value();
        EXPECT_EQ(genus.scientific_name, k.parent_after);
        EXPECT_EQ(genus.rank, "genus");
        // A genus made during the rename takes its parent and family from the old genus beside it,
        // so the moved species stays within Orchidaceae.
        EXPECT_EQ(genus.parent_id, family);
        EXPECT_EQ(genus.family, "Orchidaceae");
        EXPECT_EQ(t.genus, "Bulbophyllum");
        // Exactly one row proves both halves: an existing genus is reused and not duplicated, and
        // a missing one is created once.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Bulbophyllum'").value(), 1);
    }
}

// Here the stored name holds "L." inside the name itself and the authorship field is empty. Split
// up, it is the same name as the accepted "Ficus benjamina" by "L.", so the rename tidies the two
// fields and keeps no synonym, which would only repeat the taxon's own name.
TEST_F(NameCheckApply, RenameOfANameCarryingItsAuthorshipAddsNoSynonym) {
    int64_t id = taxon("Ficus benjamina L.");
    auto c = check(id);
    c.accepted_name = "Ficus benjamina";
    c.accepted_authorship = "L.";
    ASSERT_TRUE(apply(c, {.rename = true}));
    auto t = load(id);
    EXPECT_EQ(t.scientific_name, "Ficus benjamina");
    EXPECT_EQ(t.authorship, "L.");
    EXPECT_TRUE(synonyms(id).empty());
}

// An accepted name of one word would turn the species into a bare genus, so the rename is skipped
// while the call still succeeds. The status is stored as valid in both cases, including the
// synonym one, although the name did not change.
TEST_F(NameCheckApply, ATwoWordNameNeverBecomesOneWord) {
    struct Case {
        const char* status;
        const char* stored;
    };
    for (auto k : {Case{"accepted", "valid"}, Case{"synonym", "valid"}}) {
        int64_t id = taxon("Rafflesia arnoldii");
        auto c = check(id);
        c.status = k.status;
        c.accepted_name = "Rafflesia";
        ASSERT_TRUE(apply(c, {.rename = true}));
        auto t = load(id);
        EXPECT_EQ(t.scientific_name, "Rafflesia arnoldii") << k.status;
        EXPECT_EQ(t.name_check_status, k.stored) << k.status;
        EXPECT_TRUE(synonyms(id).empty());
    }
}

// Separates the stored status from the "cek nama" row. A synonym stays a synonym until rename is
// on, and then it is stored as valid. The extra row appears for a synonym or update verdict
// combined with rename or fix_authorship; add_synonyms alone, or an ok verdict with rename, leaves
// just the row of the update.
TEST_F(NameCheckApply, OutcomesAndTheirLogRows) {
    struct Case {
        const char* what;
        const char* status;
        const char* verdict;
        ApplyOptions opt;
        const char* stored;
        bool logged;
    };
    const Case cases[] = {
        {"synonym without rename", "synonym", "synonym", {}, "synonym", false},
        {"synonym with rename", "synonym", "synonym", {.rename = true}, "valid", true},
        {"update with authorship fix", "accepted", "update", {.fix_authorship = true}, "valid", true},
        {"update without either", "accepted", "update", {.add_synonyms = true}, "valid", false},
        {"ok with rename", "accepted", "ok", {.rename = true}, "valid", false},
    };
    for (const auto& k : cases) {
        int64_t id = taxon("Ficus benjamina");
        auto c = check(id);
        c.status = k.status;
        c.verdict = k.verdict;
        c.accepted_name = "Ficus benjamina";
        ASSERT_TRUE(apply(c, k.opt)) << k.what;
        EXPECT_EQ(load(id).name_check_status, k.stored) << k.what;
        auto log = log_of(id);
        EXPECT_EQ(log.size(), k.logged ? 2u : 1u) << k.what;
        // The row is written even when both names are equal, because it follows from the verdict
        // and the options and not from a difference in the text.
        if (k.logged) EXPECT_EQ(log.back(), "cek nama: Ficus benjamina → Ficus benjamina (GBIF)") << k.what;
    }
}

// Names are compared without regard to case or repeated spaces, so "Ficus  benjamina" matches
// "ficus BENJAMINA" and its "Linn." becomes "L.". "Ficus elastica" does not match and keeps
// "Roxb.", since an authorship belongs to one particular name.
TEST_F(NameCheckApply, AuthorshipFixNeedsTheSameName) {
    int64_t same = taxon("Ficus  benjamina", "Linn.");
    int64_t other = taxon("Ficus elastica", "Roxb.");
    for (int64_t id : {same, other}) {
        auto c = check(id);
        c.accepted_name = "ficus BENJAMINA";
        c.accepted_authorship = "L.";
        c.verdict = "update";
        ASSERT_TRUE(apply(c, {.fix_authorship = true}));
    }
    EXPECT_EQ(load(same).authorship, "L.");
    EXPECT_EQ(load(other).authorship, "Roxb.");
}

// Filling touches empty fields only: kingdom goes from empty to "Animalia", while family keeps
// "Felidae". Adding overwrite lets "Canidae" replace it.
TEST_F(NameCheckApply, ClassificationFillAndOverwrite) {
    struct Case {
        ApplyOptions opt;
        const char* kingdom;
        const char* phylum;
        const char* family;
    };
    const Case cases[] = {
        {{}, "", "Keep", "Felidae"},
        {{.fill_classification = true}, "Animalia", "Keep", "Felidae"},
        {{.fill_classification = true, .overwrite_classification = true}, "Animalia", "Keep", "Canidae"},
        {{.overwrite_classification = true}, "", "Keep", "Felidae"},  // overwrite alone fills nothing
    };
    for (const auto& k : cases) {
        int64_t id = taxon("Panthera tigris", "", "Felidae");
        set_taxon(db(), id, "phylum = 'Keep'");
        auto c = check(id);
        c.accepted_name = "Panthera tigris";
        c.kingdom = "Animalia";
        c.family = "Canidae";  // the check's empty phylum never clears a field
        ASSERT_TRUE(apply(c, k.opt));
        auto t = load(id);
        EXPECT_EQ(t.kingdom, k.kingdom);
        EXPECT_EQ(t.phylum, k.phylum);
        EXPECT_EQ(t.family, k.family);
    }
}

// Every identifier column starts as "old", so a write to the wrong column shows. Catalogue of Life
// with an empty source_id clears col_id, whereas POWO without an IPNI id leaves both of its
// columns as they were. With "77-1", POWO ignores its source_id "x", stores the IPNI id and builds
// powo_id from it as an LSID.
TEST_F(NameCheckApply, IdentifierBySource) {
    struct Case {
        const char* source;
        const char* source_id;
        const char* ipni;
        const char* gbif;
        const char* worms;
        const char* col;
        const char* ipni_id;
        const char* powo;
    };
    const Case cases[] = {
        {"GBIF", "5361", "", "5361", "old", "old", "old", "old"},
        {"WoRMS", "1234", "", "old", "1234", "old", "old", "old"},
        {"Catalogue of Life", "", "", "old", "old", "", "old", "old"},
        {"POWO", "x", "77-1", "old", "old", "old", "77-1", "urn:lsid:ipni.org:names:77-1"},
        {"POWO (WCVP)", "x", "", "old", "old", "old", "old", "old"},
    };
    for (const auto& k : cases) {
        int64_t id = taxon("Ficus benjamina");
        set_taxon(db(), id, "gbif_key = 'old', worms_id = 'old', col_id = 'old', ipni_id = 'old', powo_id = 'old'");
        auto c = check(id, k.source);
        c.accepted_name = "Ficus benjamina";
        c.source_id = k.source_id;
        c.ipni_id = k.ipni;
        // No option is set, so identifiers are stored whenever the check was found, whatever the
        // user ticked.
        ASSERT_TRUE(apply(c, {}));
        auto t = load(id);
        EXPECT_EQ(t.gbif_key, k.gbif) << k.source;
        EXPECT_EQ(t.worms_id, k.worms) << k.source;
        EXPECT_EQ(t.col_id, k.col) << k.source;
        EXPECT_EQ(t.ipni_id, k.ipni_id) << k.source;
        EXPECT_EQ(t.powo_id, k.powo) << k.source;
    }
}

TEST_F(NameCheckApply, AllOptionsTogetherAndApplyingTwice) {
    int64_t id = taxon("Ficus nitida", "Thunb.");
    auto c = check(id, "WoRMS");
    c.accepted_name = "Ficus benjamina";
    c.accepted_authorship = "L.";
    c.verdict = "update";
    c.kingdom = "Plantae";
    c.family = "Moraceae";
    c.source_id = "99";
    // the old name again, the new name by another spelling, and a real synonym
    c.synonyms = {{"Ficus nitida", "Thunb."}, {"Ficus  Benjamina", "L."}, {"Ficus retusa", "L."}};
    const ApplyOptions all{true, true, true, true, true};
    ASSERT_TRUE(apply(c, all));
    // The second run meets a taxon that already has the accepted name, so it has no previous name
    // to save, and the synonyms it would add are there already. It must leave the data as it was
    // and add only its log rows.
    ASSERT_TRUE(apply(c, all));
    auto t = load(id);
    EXPECT_EQ(t.scientific_name, "Ficus benjamina");
    EXPECT_EQ(t.authorship, "L.");
    EXPECT_EQ(t.kingdom, "Plantae");
    EXPECT_EQ(t.family, "Moraceae");
    EXPECT_EQ(t.worms_id, "99");
    // Three synonyms were offered and two rows remain. "Ficus nitida" was already saved as the
    // previous name, and keeps that mark in its source, and "Ficus  Benjamina" is the taxon's own
    // new name.
    EXPECT_EQ(synonyms(id),
              (std::vector<std::string>{"Ficus nitida|Thunb.|WoRMS (nama sebelumnya)", "Ficus retusa|L.|WoRMS"}));
    auto log = log_of(id);
    // Each run logs two rows, so the "cek nama" rows sit at 1 and 3. By the second run the old and
    // new names are the same.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "cek nama: Ficus nitida → Ficus benjamina (WoRMS)");
    EXPECT_EQ(log[3], "cek nama: Ficus benjamina → Ficus benjamina (WoRMS)");
}

// An id with no taxon behind it and a synonym made of spaces must both come back as errors with
// their own text, not be skipped without a word.
TEST_F(NameCheckApply, FailuresReachTheCaller) {
    auto missing = apply(check(999), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Entitas tidak ditemukan");

    int64_t id = taxon("Ficus benjamina");
    auto c = check(id);
    c.synonyms = {{"  ", ""}};
    auto blank = apply(c, {.add_synonyms = true});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().text(), "Nama wajib diisi");
}

}  // namespace
