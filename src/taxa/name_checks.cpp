/*
 * Checks scientific names against an online source and writes the outcome to the project. For
 * project taxa, worker threads share a list of loaded records, take the next index from an atomic
 * counter and collect answers under a mutex; the calling thread then sorts them and stores the
 * statuses. A pasted list is checked one line after another on the calling thread instead. Results
 * of either kind can later be applied to their taxa, or used to create taxa where the result
 * carries no taxon id.
 */
#include "taxa/name_checks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "lib/id_list.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "repo/name_check_apply.h"
#include "repo/records.h"
#include "repo/taxon_canonical.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "services/http_cancel.h"
#include "services/name_check_online.h"
#include "services/ws_cache_writer.h"

namespace tk {

// Verdicts not named here, whatever their text, fall through to "changed".
std::string name_check_status_of(std::string_view verdict) {
    if (verdict == "error") return {};
    if (verdict == "ok") return "valid";
    if (verdict == "synonym") return "synonym";
    if (verdict == "notfound") return "unknown";
    return "changed";
}

namespace {

Status statuses_store(db::Connection& conn, const std::vector<NameCheck>& results) {
    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    TK_ASSIGN(auto st, conn.prepare("UPDATE taxon SET name_check_status = ?2, name_check_source = ?3, "
                                    "name_checked_at = datetime('now') WHERE id = ?1"));
    for (const auto& r : results) {
        const std::string status = name_check_status_of(r.verdict);
        // An errored look-up leaves the taxon's earlier status, source and check time as they
        // were.
        if (status.empty()) continue;
        if (auto done = st.bind(1, r.taxon_id).bind(2, status).bind(3, r.source).run(); !done) {
            tx.rollback();
            return done;
        }
        // The one prepared statement serves every row, so it has to be reset before the next bind.
        TK_TRY(st.reset());
    }
    return tx.commit();
}

}  // namespace

Result<std::vector<NameCheck>> names_check_run(OpenProject& project, const std::vector<int64_t>& ids,
                                               std::string_view source, JobCtx& ctx, size_t workers) {
    // Filled before the threads start and only read by them afterwards, which is why the workers
    // use it without a lock.
    std::vector<Taxon> work;
    work.reserve(ids.size());
    // Every id is checked before the first request: a run that would
    // quietly leave a taxon out answers as if it had been checked.
    for (int64_t id : ids) {
        TK_ASSIGN(Taxon t, taxon_load(project.connection, id));
        work.push_back(std::move(t));
    }

    const uint64_t total = work.size();
    const std::filesystem::path db_file = project.path / kDatabaseFileName;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> done{0};
    std::mutex results_mutex;
    std::vector<std::pair<size_t, NameCheck>> collected;
    collected.reserve(work.size());
    // The workers only read the cache; its one writer commits their answers
    // in batches, so the run waits for the service and not for the file.
    WsCacheWriter cache(db_file);

    auto worker = [&] {
        HttpCancelScope cancel_requests(ctx.cancel);
        auto conn = db_open(db_file);
        if (!conn) return;  // the other workers take its share
        WsCacheWritesTo to(cache);
        while (!is_cancelled(ctx)) {
            // The atomic step gives each index to one worker: with 3 taxa the counter hands out 0,
            // 1 and 2, and a worker that draws 3 or more stops.
            const size_t i = next.fetch_add(1);
            if (i >= work.size()) return;
            const Taxon& t = work[i];
            NameCheck r = name_check_online(&*conn, source, t.scientific_name, t.authorship, t.rank, t.kingdom);
            r.taxon_id = t.id;
            // Progress counts finished look-ups, not the index, because a later taxon may be
            // answered before an earlier one.
            job_progress(ctx, done.fetch_add(1) + 1, total, t.scientific_name);
            // Locked only after the request has returned, so a slow answer does not hold up the
            // other workers.
            std::lock_guard lock(results_mutex);
            collected.emplace_back(i, std::move(r));
        }
    };
    {
        // The block's end joins the threads. Only after that may the cache be finished and the
        // collected answers be read without the mutex.
        std::vector<std::jthread> threads;
        for (size_t w = 0; w < std::max<size_t>(workers, 1); ++w) threads.emplace_back(worker);
    }
    // Answers fetched before a cancel are kept too: they cost the service's
    // time and are as good as any other.
    (void)cache.finish();

    if (is_cancelled(ctx)) return fail(job_cancelled());
    // Answers arrive in any order, say indexes 2, 0, 1; sorting by index brings back the order of
    // the ids.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<NameCheck> results;
    results.reserve(collected.size());
    for (auto& [i, r] : collected) results.push_back(std::move(r));
    TK_TRY(statuses_store(project.connection, results));
    return results;
}

// Repeated ids are dropped first, so a taxon listed twice is looked up and stored once.
Result<OrderedJson> names_check_job(OpenProject& project, const std::vector<int64_t>& ids,
                                    const std::string& source, JobCtx& ctx) {
    TK_ASSIGN(auto results, names_check_run(project, ids_distinct(ids), source, ctx));
    return name_checks_to_json(results);
}

Result<OrderedJson> names_check_text_job(OpenProject& project, const std::vector<std::string>& names,
                                         const std::string& source, JobCtx& ctx) {
    std::vector<std::string> lines;
    for (const auto& n : names)
        if (std::string line = utf8_trim(n); !line.empty()) lines.push_back(std::move(line));

    std::vector<NameCheck> results;
    results.reserve(lines.size());
    HttpCancelScope cancel_requests(ctx.cancel);
    WsCacheWriter cache(project.path / kDatabaseFileName);
    WsCacheWritesTo to(cache);
    TaxonCanonicalIndex canonical(project.connection);
    for (const auto& line : lines) {
        TK_TRY(job_checkpoint(ctx));
        job_progress(ctx, results.size(), lines.size(), line);
        const ParsedName parsed = scientific_name_parse(line);
        // A line the parser finds no canonical name in is looked up as it was typed.
        const std::string query = parsed.canonical.empty() ? line : parsed.canonical;
        NameCheck r = name_check_online(&project.connection, source, query, parsed.authorship, parsed.rank, "");
        TK_ASSIGN(auto existing, taxon_find_by_name(project.connection, query));
        // The canonical index is asked only when the direct search by name finds nothing.
        if (!existing) {
            TK_ASSIGN(existing, canonical.find(query));
        }
        // Zero marks a name without a taxon; names_add_new picks out its candidates by that value.
        r.taxon_id = existing.value_or(0);
        results.push_back(std::move(r));
    }
    // The loop checks before each line, so a cancel during the last look-up is noticed only here.
    TK_TRY(job_checkpoint(ctx));
    return name_checks_to_json(results);
}

Result<int64_t> names_apply(db::Connection& conn, const std::vector<NameCheck>& results,
                            const ApplyOptions& options) {
    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    for (const auto& r : results) {
        if (auto applied = name_check_apply(conn, r, options); !applied) {
            tx.rollback();
            return fail(std::move(applied).error());
        }
    }
    TK_TRY(tx.commit());
    return static_cast<int64_t>(results.size());
}

namespace {

// Answers false, writing nothing, when the name is already taken. Otherwise it makes the parents,
// inserts the taxon and applies the result to it; the caller holds the transaction that covers
// these steps.
Result<bool> new_name_add(db::Connection& conn, const NameCheck& r) {
    const std::string name = r.found && !r.accepted_name.empty() ? r.accepted_name : r.query;
    TK_ASSIGN(auto existing, taxon_find_by_name(conn, name));
    // This also catches repeats within one call: if two results lead to the same accepted name,
    // the first creates the taxon and the second finds it here.
    if (existing) return false;

    const ParsedName parsed = scientific_name_parse(name);
    TK_ASSIGN(auto parent, taxon_hierarchy_ensure(conn, r.family, parsed.genus));
    Taxon t;
    t.parent_id = parent;
    t.scientific_name = name;
    t.authorship = r.found ? r.accepted_authorship : r.query_authorship;
    t.kingdom = r.kingdom;
    t.phylum = r.phylum;
    t.class_ = r.class_;
    t.order = r.order;
    t.family = r.family;
    TK_ASSIGN(int64_t id, taxon_record_insert(conn, std::move(t), false));

    // The given result has taxon id 0, so a copy carrying the new id is what gets applied.
    NameCheck own = r;
    own.taxon_id = id;
    ApplyOptions opts;
    opts.add_synonyms = true;
    opts.fill_classification = true;
    TK_TRY(name_check_apply(conn, own, opts));
    return true;
}

}  // namespace

Result<int64_t> names_add_new(db::Connection& conn, const std::vector<NameCheck>& results) {
    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    int64_t created = 0;
    for (const auto& r : results) {
        if (r.taxon_id != 0) continue;
        auto added = new_name_add(conn, r);
        if (!added) {
            tx.rollback();
            return fail(std::move(added).error());
        }
        if (*added) ++created;
    }
    TK_TRY(tx.commit());
    return created;
}

}  // namespace tk
