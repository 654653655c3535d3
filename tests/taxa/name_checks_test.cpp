/*
 * Tests checking taxon names against GBIF and then acting on the verdicts, with canned web answers
 * and a test project. A check turns ids or pasted lines into `NameCheck` results; checking by id
 * also stores a status on each taxon, while pasted text stores none. The results then go to
 * `names_apply`, which changes existing taxa, or to `names_add_new`, which creates missing ones.
 * Cancelling is tested through a job sink that sets the context's cancel flag from within a
 * progress report.
 */
#include "taxa/name_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "repo/records.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "services/name_services_fixture.h"
#include "support/scoped_home.h"
#include "support/test_project.h"

namespace tk {
namespace {

using namespace tk::testing;

// Keeps every progress report so that a test can look at them after the run. The mutex guards the
// list against reports from several threads, and a test that reads the list takes it too.
struct RecordingSink : JobSink {
    std::mutex mutex;
    std::vector<JobUpdate> got;
    // Set on the first report: a user pressing cancel while the run is going.
    std::shared_ptr<std::atomic<bool>> cancel_on_first;
    void emit(const JobUpdate& u) override {
        std::lock_guard lock(mutex);
        got.push_back(u);
        // Runs on every report, which is harmless because the flag is only ever set to true.
        if (cancel_on_first) cancel_on_first->store(true);
    }
};

// Ficus nitida is a synonym of Ficus elastica in the backbone.
constexpr const char* kGbifNitidaMatch = R"({
  "usageKey": 111, "acceptedUsageKey": 5361866, "scientificName": "Ficus nitida Thunb.",
  "canonicalName": "Ficus nitida", "rank": "SPECIES", "status": "SYNONYM", "matchType": "EXACT"})";
// The record behind usage key 111 of the match above.
constexpr const char* kGbifNitidaRecord = R"({"key": 111, "canonicalName": "Ficus nitida", "authorship": "Thunb."})";

// The declaration order matters: `home` is set up before the project and outlives it, and `scope`
// is destroyed before the web server it routes to. The test keeps its own pointer to `sink`, so
// the reports remain readable after the context has been given it.
class NameChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_gbif_elastica(web);
        // The same answers again under the address with the authorship, because a taxon that has
        // one is asked for with it.
        record_gbif_elastica(web, "/api.gbif.org/v1/species/match?name=Ficus%20elastica%20Roxb.%20ex%20Hornem.");
        web.json("/api.gbif.org/v1/species/match?name=Ficus%20nitida", kGbifNitidaMatch);
        web.json("/api.gbif.org/v1/species/111", kGbifNitidaRecord);
        // A server error, which must end as an `error` verdict and not as `notfound`. A name with
        // no answer registered here, such as Ficus ignota, is the `notfound` case.
        web.on("/api.gbif.org/v1/species/match?name=Ficus%20rusak", FakeAnswer{.status = 500, .body = "rusak"});
    }

    int64_t add(const std::string& name, const std::string& authorship = "", const std::string& phylum = "") {
        Taxon t;
        t.scientific_name = name;
        t.authorship = authorship;
        t.phylum = phylum;
        auto id = taxon_record_insert(p.conn(), t, false);
        EXPECT_TRUE(id) << name;
        return id.value_or(0);
    }

    // Joins status and source so that one comparison covers both, as in `valid|GBIF`; a taxon that
    // can't be loaded gives `?`.
    std::string status_of(int64_t id) {
        auto t = taxon_load(p.conn(), id);
        return t ? t->name_check_status + "|" + t->name_check_source : "?";
    }

    int64_t synonyms_of(int64_t id) {
        return p.count("SELECT COUNT(*) FROM alt_name WHERE name_type = 'synonym' AND taxon_id = " + std::to_string(id));
    }

    // All checks of a test share `ctx` and with it the cancel flag; tests that need a separate
    // flag make their own context.
    Result<std::vector<NameCheck>> check(const std::vector<int64_t>& ids, size_t workers = kNameCheckWorkers) {
        return names_check_run(p.project(), ids, "gbif", ctx, workers);
    }

    ScopedHome home;
    FakeWeb web;
    std::unique_ptr<ScopedHttpClient> scope = web.route_here();
    TestProject p;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new(kNamesCheckLabel, 1, sink);
};

// One taxon for each verdict. The two named Ficus elastica differ only in the authorship: with it
// the verdict is `ok`, without it `update`.
TEST_F(NameChecksTest, ARunKeepsTheOrderOfTheIdsAndStoresEachVerdictsStatus) {
    const int64_t ok = add("Ficus elastica", "Roxb. ex Hornem.");
    const int64_t update = add("Ficus elastica");
    const int64_t synonym = add("Ficus nitida");
    const int64_t unknown = add("Ficus ignota");
    const int64_t broken = add("Ficus rusak");
    // Gives the taxon an earlier status from another source, so the test can tell whether a failed
    // request overwrites it.
    p.exec("UPDATE taxon SET name_check_status = 'synonym', name_check_source = 'POWO' WHERE id = " +
           std::to_string(broken));

    // Trashed taxa are checked like the others.
    p.exec("UPDATE taxon SET deleted_at = datetime('now') WHERE id = " + std::to_string(unknown));
    // The ids go in reverse order of creation, so results sorted by id would not pass.
    auto run = check({broken, unknown, synonym, update, ok});
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_EQ(run->size(), 5u);
    std::vector<int64_t> ids;
    std::vector<std::string> verdicts;
    for (const auto& r : *run) {
        ids.push_back(r.taxon_id);
        verdicts.push_back(r.verdict);
    }
    EXPECT_EQ(ids, (std::vector<int64_t>{broken, unknown, synonym, update, ok}));
    EXPECT_EQ(verdicts, (std::vector<std::string>{"error", "notfound", "synonym", "update", "ok"}));
    EXPECT_FALSE(run->front().error.empty());

    EXPECT_EQ(status_of(ok), "valid|GBIF");
    EXPECT_EQ(status_of(update), "changed|GBIF");
    EXPECT_EQ(status_of(synonym), "synonym|GBIF");
    EXPECT_EQ(status_of(unknown), "unknown|GBIF");
    EXPECT_EQ(status_of(broken), "synonym|POWO");  // an error leaves the old status
    // Four of the five, as the failed one gets no date of checking either.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE name_checked_at IS NOT NULL"), 4);

    // Progress counts every name once, up to the total, naming the taxon.
    std::lock_guard lock(sink->mutex);
    ASSERT_FALSE(sink->got.empty());
    EXPECT_EQ(sink->got.back().done, 5u);
    EXPECT_EQ(sink->got.back().total, 5u);
    // Only the unknown name went unanswered: every other request was the one the service expects.
    for (const auto& target : web.unmatched()) EXPECT_EQ(target, "/api.gbif.org/v1/species/match?name=Ficus%20ignota");
}

// A run that left a missing taxon out would answer as if it had checked it.
TEST_F(NameChecksTest, AnIdNamingNoTaxonFailsTheRunBeforeAnyRequest) {
    const int64_t ok = add("Ficus elastica", "Roxb. ex Hornem.");
    auto run = check({ok, 999});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().text(), "Entitas tidak ditemukan");
    EXPECT_TRUE(web.requests().empty());
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE name_checked_at IS NOT NULL"), 0);
}

// Here too the ids are passed against the order of creation, and the results must follow the order
// given.
TEST_F(NameChecksTest, OneWorkerGivesTheSameResultsAsFour) {
    const int64_t a = add("Ficus nitida");
    const int64_t b = add("Ficus elastica");
    auto run = check({b, a}, 1);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->size(), 2u);
    EXPECT_EQ((*run)[0].taxon_id, b);
    // The synonym's result carries the accepted name, not the one that was asked for.
    EXPECT_EQ((*run)[1].accepted_name, "Ficus elastica");
}

// The first progress report sets the cancel flag while the delayed record keeps other names from
// finishing. Verdicts already reached are dropped as well, since no taxon may have a status or a
// date afterwards.
TEST_F(NameChecksTest, ACancelledRunWritesNoStatus) {
    std::vector<int64_t> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(add("Ficus elastica"));
    web.on("/api.gbif.org/v1/species/5361866", FakeAnswer{.body = kGbifElasticaRecord, .delay_ms = 30});
    // The same shared flag that the run reads, so setting it in the sink cancels this run.
    sink->cancel_on_first = ctx.cancel;
    auto run = check(ids);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message(), "Dibatalkan oleh pengguna");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE name_check_status <> '' OR name_checked_at IS NOT NULL"), 0);
    // The workers stopped: far fewer than twelve matches were asked for.
    EXPECT_LT(web.count("/api.gbif.org/v1/species/match"), 12u);
}

// Runs the same forty names twice, once to the end and once cancelled, and compares the cache with
// the requests the server saw. The names all differ, so a complete run makes exactly one request
// for each.
TEST_F(NameChecksTest, EveryAnswerAWorkerGotIsCachedEvenWhenTheRunIsCancelled) {
    web.otherwise(FakeAnswer{.body = R"({"matchType": "NONE"})", .delay_ms = 5});
    std::vector<int64_t> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(add(fmt::format("Ficus nomen{}", i)));

    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole run");
        // Without this the second pass would be answered from the cache of the first and ask
        // nothing.
        p.exec("DELETE FROM ws_cache");
        web.clear_requests();
        // Each pass has its own sink and context, so a cancel flag can't carry over from one to
        // the other.
        auto run_sink = std::make_shared<RecordingSink>();
        JobCtx run_ctx = job_ctx_new(kNamesCheckLabel, 2, run_sink);
        if (cancel) run_sink->cancel_on_first = run_ctx.cancel;
        auto run = names_check_run(p.project(), ids, "gbif", run_ctx, 4);
        EXPECT_EQ(static_cast<bool>(run), !cancel);

        const auto asked = web.requests();
        if (!cancel) EXPECT_EQ(asked.size(), ids.size());
        EXPECT_GT(asked.size(), 0u);
        // A request the cancel ended got no answer to keep; every other one
        // is kept. The cache is keyed by the address asked for; the stand-in
        // saw it without its scheme.
        int64_t kept = 0;
        // A target begins with a slash, which completes the two slashes after the scheme in the
        // key. Each request adds 1 if its answer was stored and 0 if not.
        for (const auto& r : asked)
            kept += p.count("SELECT COUNT(*) FROM ws_cache WHERE key = 'https:/" + r.target + "'");
        // The total equals the rows found by request, so the cache holds nothing that wasn't asked
        // for in this pass.
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM ws_cache"), kept);
        if (!cancel) EXPECT_EQ(kept, static_cast<int64_t>(asked.size()));
        if (cancel) EXPECT_GT(kept, 0) << "the answers that came before the cancel";
    }
}

// Each case applies one result for the synonym Ficus nitida with different options. Renaming takes
// the accepted name with its authorship and keeps the old name as a synonym. Fixing the authorship
// alone does nothing here, because the accepted author doesn't belong to the old name. Filling the
// classification adds the empty family but keeps the phylum `Lama` unless overwriting is on.
TEST_F(NameChecksTest, ApplyingFollowsEachOption) {
    struct Case {
        const char* label;
        ApplyOptions options;
        const char* name;
        const char* authorship;
        int64_t synonyms;
        const char* family;
        const char* phylum;
    } cases[] = {
        {"rename", {.rename = true}, "Ficus elastica", "Roxb. ex Hornem.", 1, "", "Lama"},
        {"authorship", {.fix_authorship = true}, "Ficus nitida", "", 0, "", "Lama"},
        {"synonyms", {.add_synonyms = true}, "Ficus nitida", "", 2, "", "Lama"},
        {"classification", {.fill_classification = true}, "Ficus nitida", "", 0, "Moraceae", "Lama"},
        {"overwrite", {.fill_classification = true, .overwrite_classification = true}, "Ficus nitida", "", 0,
         "Moraceae", "Tracheophyta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new project for each case, so that a rename in one doesn't change the starting point
        // of the next.
        TestProject fresh;
        Taxon t;
        t.scientific_name = "Ficus nitida";
        t.phylum = "Lama";
        const int64_t id = taxon_record_insert(fresh.conn(), t, false).value();
        auto run = names_check_run(fresh.project(), {id}, "gbif", ctx);
        ASSERT_TRUE(run);
        ASSERT_EQ(run->size(), 1u);
        for (int round = 0; round < 2; ++round) {
            // Applying the same result again adds nothing a second time.
            auto n = names_apply(fresh.conn(), *run, c.options);
            ASSERT_TRUE(n) << n.error().message();
            // The number of results handled, not of changes made: the second round still returns
            // 1.
            EXPECT_EQ(*n, 1);
            auto after = taxon_load(fresh.conn(), id).value();
            EXPECT_EQ(after.scientific_name, c.name);
            EXPECT_EQ(after.authorship, c.authorship);
            EXPECT_EQ(after.family, c.family);
            EXPECT_EQ(after.phylum, c.phylum);
            EXPECT_EQ(fresh.count("SELECT COUNT(*) FROM alt_name WHERE name_type = 'synonym'"), c.synonyms);
        }
    }

    // The authorship is taken when the name is the accepted one.
    const int64_t bare = add("Ficus elastica");
    auto run = check({bare});
    ASSERT_TRUE(run);
    ASSERT_TRUE(names_apply(p.conn(), *run, {.fix_authorship = true}));
    EXPECT_EQ(taxon_load(p.conn(), bare)->authorship, "Roxb. ex Hornem.");
}

// The valid result comes first and the stray one second, so the failure has to undo the rename and
// synonym of the first. The transaction must also be closed, or later writes on this connection
// would end up inside it.
TEST_F(NameChecksTest, AFailingResultUndoesTheWholeApply) {
    const int64_t a = add("Ficus nitida");
    auto run = check({a});
    ASSERT_TRUE(run);
    NameCheck stray = run->front();
    stray.taxon_id = 4242;  // no such taxon
    auto failed = names_apply(p.conn(), {run->front(), stray}, {.rename = true, .add_synonyms = true});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Entitas tidak ditemukan");
    EXPECT_EQ(taxon_load(p.conn(), a)->scientific_name, "Ficus nitida");
    EXPECT_EQ(synonyms_of(a), 0);
    EXPECT_FALSE(p.conn().in_transaction());

    // A result of no taxon changes nothing, yet is counted.
    NameCheck loose = run->front();
    // Zero means that the result belongs to no taxon, as with a pasted name; it is passed over,
    // unlike 4242, which names a taxon that doesn't exist.
    loose.taxon_id = 0;
    auto counted = names_apply(p.conn(), {run->front(), loose}, {.rename = true});
    ASSERT_TRUE(counted);
    EXPECT_EQ(*counted, 2);
    EXPECT_EQ(taxon_load(p.conn(), a)->scientific_name, "Ficus elastica");
}

// Of the four results two are added: the accepted name of `nitida` and the name of `unknown` as
// written. `known` matches an existing taxon despite its letter case, and `linked` already has a
// taxon id.
TEST_F(NameChecksTest, AddingNewNamesCreatesThemUnderTheirGenusAndFamily) {
    add("Ficus Elastica");  // already in the project, in other letter case
    NameCheck known;
    known.query = "Ficus elastica";
    known.found = true;
    known.accepted_name = "Ficus elastica";
    NameCheck nitida;  // found as a synonym: the accepted name is added
    nitida.query = "Ficus nitida";
    nitida.found = true;
    nitida.source = "GBIF";
    nitida.accepted_name = "Ficus microcarpa";
    nitida.accepted_authorship = "L.f.";
    nitida.kingdom = "Plantae";
    nitida.family = "Moraceae";
    nitida.synonyms = {{"Ficus nitida", "Thunb."}};
    NameCheck unknown;  // not found: the name as the user wrote it
    unknown.query = "Begonia baru";
    unknown.query_authorship = "Hughes";
    NameCheck linked = unknown;
    linked.query = "Begonia lain";
    linked.taxon_id = 1;  // belongs to a taxon already: not new

    auto n = names_add_new(p.conn(), {known, nitida, unknown, linked});
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(*n, 2);

    auto id = taxon_find_by_name(p.conn(), "Ficus microcarpa").value();
    ASSERT_TRUE(id);
    Taxon m = taxon_load(p.conn(), *id).value();
    EXPECT_EQ(m.authorship, "L.f.");
    EXPECT_EQ(m.kingdom, "Plantae");
    EXPECT_EQ(m.family, "Moraceae");
    // The name that was looked up is kept as a synonym of the accepted one.
    EXPECT_EQ(synonyms_of(*id), 1);
    auto lineage = lineage_load(p.conn(), *id).value();
    // The result names no genus, so `Ficus` comes from the accepted name itself, while the family
    // comes from the result.
    ASSERT_EQ(lineage.size(), 2u);
    EXPECT_EQ(lineage[0].name, "Moraceae");
    EXPECT_EQ(lineage[1].name, "Ficus");

    auto begonia = taxon_find_by_name(p.conn(), "Begonia baru").value();
    ASSERT_TRUE(begonia);
    EXPECT_EQ(taxon_load(p.conn(), *begonia)->authorship, "Hughes");
    EXPECT_FALSE(taxon_find_by_name(p.conn(), "Begonia lain").value());
    // LIKE ignores the case of ASCII letters in SQLite, so this would also count a second record
    // spelled `Ficus elastica` next to `Ficus Elastica`.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name LIKE 'Ficus elastica'"), 1);

    // Again: everything exists now.
    EXPECT_EQ(names_add_new(p.conn(), {known, nitida, unknown}).value(), 0);
}

// Four lines go in and two results come out, since blank lines are skipped and the blanks around a
// name are cut off.
TEST_F(NameChecksTest, APastedListIsCheckedLineByLineAndWritesNoStatus) {
    const int64_t elastica = add("Ficus elastica");
    JobCtx text_ctx = job_ctx_new(kNamesCheckTextLabel, 2, sink);
    auto out = names_check_text_job(p.project(), {"  Ficus elastica ", "   ", "", "Ficus ignota Bl."}, "gbif", text_ctx);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(out->size(), 2u);
    // A pasted name that is already in the project is linked to its taxon; 0 stands for none.
    EXPECT_EQ((*out)[0]["taxonId"], elastica);
    EXPECT_EQ((*out)[0]["verdict"], "update");
    EXPECT_EQ((*out)[1]["taxonId"], 0);
    // The line is split into name and authorship for the result, but the request further down
    // still carries both.
    EXPECT_EQ((*out)[1]["query"], "Ficus ignota");
    EXPECT_EQ((*out)[1]["queryAuthorship"], "Bl.");
    // Stays at 0 although the first line was linked to a taxon, so the link alone doesn't store a
    // status.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE name_checked_at IS NOT NULL"), 0);
    EXPECT_EQ(web.count("/api.gbif.org/v1/species/match?name=Ficus%20ignota%20Bl."), 1u);

    // The flag is set before the job starts, so even a single line must not be answered as
    // checked.
    text_ctx.cancel->store(true);
    auto stopped = names_check_text_job(p.project(), {"Ficus elastica"}, "gbif", text_ctx);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "Dibatalkan oleh pengguna");
}

// A name written with its subgenus is the taxon's name without it: a pasted
// list finds the taxon either way, and applying an accepted name that only
// leaves the subgenus out renames nothing.
TEST_F(NameChecksTest, ASubgenusNameMatchesItsTaxon) {
    const int64_t aegypti = add("Aedes aegypti");
    const int64_t stephensi = add("Anopheles (Cellia) stephensi");
    JobCtx text_ctx = job_ctx_new(kNamesCheckTextLabel, 2, sink);
    // The first line has two pairs of brackets: the one after the genus is the subgenus and is
    // dropped, the one at the end is the authorship. The second line is the reverse case, where
    // the stored name has the subgenus and the pasted one doesn't.
    auto out = names_check_text_job(p.project(), {"Aedes (Stegomyia) aegypti (Linnaeus, 1762)", "Anopheles stephensi"},
                                    "gbif", text_ctx);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0]["taxonId"], aegypti);
    EXPECT_EQ((*out)[0]["query"], "Aedes aegypti");
    EXPECT_EQ((*out)[1]["taxonId"], stephensi);

    // Built by hand, so applying it depends on no web answer.
    NameCheck check;
    check.taxon_id = stephensi;
    check.found = true;
    check.source = "GBIF";
    check.accepted_name = "Anopheles stephensi";
    check.accepted_authorship = "Liston, 1901";
    check.verdict = "update";
    ApplyOptions rename;
    rename.rename = true;
    rename.fix_authorship = true;
    ASSERT_TRUE(names_apply(p.conn(), {check}, rename));
    auto t = taxon_load(p.conn(), stephensi);
    ASSERT_TRUE(t);
    // Both options are on, but only the authorship changes: the names are equal apart from the
    // subgenus, and the stored spelling stays.
    EXPECT_EQ(t->scientific_name, "Anopheles (Cellia) stephensi");
    EXPECT_EQ(t->authorship, "Liston, 1901");
    // No rename took place, so there is no old name to keep as a synonym.
    EXPECT_EQ(synonyms_of(stephensi), 0);
}

}  // namespace
}  // namespace tk
