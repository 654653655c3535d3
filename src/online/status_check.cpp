/*
 * Checks the conservation status of a list of taxa, chunk by chunk. The calling thread loads a
 * chunk from the database, parallel threads look up the IUCN categories without using that
 * connection, and the calling thread then matches and counts the results in order. Failed look-ups
 * are counted across chunks, and enough of them in a row turn look-ups off for the rest of the
 * run. A flag shared by the whole process limits the data refresh to one attempt.
 */
#include "online/status_check.h"

#include <atomic>
#include <thread>

#include "lib/id_list.h"
#include "lib/prefs.h"
#include "repo/records.h"
#include "repo/taxon_reads.h"
#include "services/http_cancel.h"
#include "services/iucn_lookup.h"
#include "status/status_data.h"
#include "status/status_match.h"

namespace tk {

namespace {

std::atomic<bool> g_refreshed{false};

}  // namespace

bool status_data_refreshed() { return g_refreshed.load(); }
void status_data_refreshed_reset() { g_refreshed.store(false); }

Result<OrderedJson> status_check_run(db::Connection& conn, const std::vector<int64_t>& requested, JobCtx& ctx) {
    // Repeated ids are dropped first, so the totals speak of distinct taxa: 4, 4, 7 gives
    // "checked" 2.
    const std::vector<int64_t> ids = ids_distinct(requested);
    HttpCancelScope cancel_requests(ctx.cancel);
    const Prefs prefs = prefs_load();
    // Once per process, whatever the download's outcome: a run without
    // network must not pay a time-out every time.
    if (!g_refreshed.exchange(true)) (void)status_data_download(prefs.statusUrl);

    uint64_t p106 = 0, cites = 0, iucn = 0, done = 0;
    OrderedJson protected_names = OrderedJson::array();
    int failures_in_row = 0;
    bool online = true;

    // Chunks stored before a cancel stay stored; the cancel says how many.
    auto checkpoint = [&] { return job_checkpoint(ctx, {{done, "takson diperiksa status konservasinya"}}); };
    for (size_t start = 0; start < ids.size(); start += kStatusCheckChunk) {
        TK_TRY(checkpoint());
        // The last chunk may be short: 20 ids give 0 to 8, 8 to 16 and 16 to 20.
        const size_t end = std::min(ids.size(), start + kStatusCheckChunk);
        std::vector<Taxon> chunk;
        chunk.reserve(end - start);
        for (size_t i = start; i < end; ++i) {
            // A taxon that cannot be loaded ends the run before its chunk is looked up or matched.
            TK_ASSIGN(Taxon t, taxon_load(conn, ids[i]));
            chunk.push_back(std::move(t));
        }

        // Sized in full before the threads start, so each writes its own slot without a lock and
        // nothing moves. The preset value is what matching receives once look-ups are off.
        std::vector<IucnOutcome> outcomes(chunk.size(), IucnNotApplicable{});
        if (online) {
            std::vector<std::jthread> lookups;
            lookups.reserve(chunk.size());
            for (size_t i = 0; i < chunk.size(); ++i)
                lookups.emplace_back([&, i] {
                    HttpCancelScope cancel_lookup(ctx.cancel);
                    outcomes[i] = iucn_category_lookup(chunk[i]);
                });
        }  // the threads end here, before any matching
        // A cancel while the look-ups ran: the chunk's statuses are not written.
        TK_TRY(checkpoint());

        for (size_t i = 0; i < chunk.size(); ++i) {
            const Taxon& t = chunk[i];
            TK_ASSIGN(StatusMatchResult r, taxon_status_match(conn, t, outcomes[i]));
            job_progress(ctx, ++done, ids.size(), t.scientific_name);
            // One look-up that does not fail resets the streak. It carries over between chunks:
            // two failures ending one chunk and one opening the next make three.
            failures_in_row = r.lookup_failed ? failures_in_row + 1 : 0;
            if (r.iucn_category) ++iucn;
            if (r.status.p106_no) {
                ++p106;
                protected_names.push_back(t.scientific_name);
            }
            if (!r.status.cites_appendix.empty()) ++cites;
            // Takes effect from the next chunk, as this one's look-ups have already run, and is
            // not turned back within the run.
            if (failures_in_row >= kStatusOfflineAfter) online = false;
        }
    }

    OrderedJson out = OrderedJson::object();
    out["checked"] = ids.size();
    out["cites"] = cites;
    out["data"] = status_data_summary();
    out["iucn"] = iucn;
    out["offline"] = !online;
    out["p106"] = p106;
    out["protected"] = std::move(protected_names);
    return out;
}

}  // namespace tk
