/*
 * Serves requests that check names, conservation status and classification against reference
 * sources, and those that write accepted name results to the project. Checks start jobs and
 * produce results; names_apply and names_add_new later take such results back as an argument and
 * write them inside with_project. The results therefore pass through the caller and are decoded
 * again on return. The status data handlers need no project.
 */
#include "commands/services_commands.h"

#include "jobs/job.h"
#include "lib/prefs.h"
#include "online/status_check.h"
#include "repo/name_check.h"
#include "services/name_check_online.h"
#include "status/status_data.h"
#include "services/ws_cache.h"
#include "taxa/classify_fill.h"
#include "taxa/name_checks.h"

namespace tk {

namespace {

// Shared by the two handlers that take check results. Results that cannot be decoded are reported
// under the argument's name, "results", so both handlers word that failure alike.
Result<std::vector<NameCheck>> results_arg(const Args& a) {
    TK_ASSIGN(Json value, a.req<Json>("results"));
    auto results = name_checks_from_json(value);
    if (!results) return fail(a.invalid("results", results.error()));
    return results;
}

}  // namespace

CommandResult cmd_ws_cache_clear(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        // The cache is cleared through the open project's connection, and the number of removed
        // rows is the answer.
        TK_ASSIGN(int64_t removed, ws_cache_clear(p.connection));
        return OrderedJson(removed);
    });
}

CommandResult cmd_names_check(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("taxonIds"));
    TK_ASSIGN(std::string source, a.req_string("source"));
    // Tested before the job starts, so an unknown source fails this request at once and not later
    // inside a job.
    if (auto known = name_check_source_check(source); !known) return fail(a.invalid("source", known.error()));
    return job_start(st, kNamesCheckLabel, [ids = std::move(ids), source = std::move(source)](
                                               OpenProject& p, JobCtx& ctx) { return names_check_job(p, ids, source, ctx); });
}

CommandResult cmd_names_check_text(AppState& st, const Args& a) {
    TK_ASSIGN(auto names, a.req_string_array("names"));
    TK_ASSIGN(std::string source, a.req_string("source"));
    // The same early test as in cmd_names_check; the two handlers differ in taking names as text
    // in place of taxon ids.
    if (auto known = name_check_source_check(source); !known) return fail(a.invalid("source", known.error()));
    return job_start(st, kNamesCheckTextLabel,
                     [names = std::move(names), source = std::move(source)](OpenProject& p, JobCtx& ctx) {
                         return names_check_text_job(p, names, source, ctx);
                     });
}

CommandResult cmd_names_apply(AppState& st, const Args& a) {
    // Both keys are read before either is taken apart, so a probe of the
    // handler sees both whatever the results hold.
    TK_ASSIGN(Json options_value, a.req<Json>("options"));
    TK_ASSIGN(auto results, results_arg(a));
    // Decoded after the results, so when both arguments are malformed the error names "results".
    auto options = apply_options_from_json(options_value);
    if (!options) return fail(a.invalid("options", options.error()));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, names_apply(p.connection, results, *options));
        return OrderedJson(n);
    });
}

CommandResult cmd_names_add_new(AppState& st, const Args& a) {
    TK_ASSIGN(auto results, results_arg(a));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, names_add_new(p.connection, results));
        return OrderedJson(n);
    });
}

CommandResult cmd_classify_fill(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("taxonIds"));
    TK_ASSIGN(bool overwrite, a.req_bool("overwrite"));
    // Ids are moved and overwrite is copied, so the closure depends on nothing that belongs to the
    // handler.
    return job_start(st, kClassifyFillLabel, [ids = std::move(ids), overwrite](OpenProject& p, JobCtx& ctx) {
        return classify_fill_run(p.connection, ids, overwrite, ctx);
    });
}

CommandResult cmd_status_check(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("taxonIds"));
    return job_start(st, kStatusCheckLabel, [ids = std::move(ids)](OpenProject& p, JobCtx& ctx) {
        return status_check_run(p.connection, ids, ctx);
    });
}

CommandResult cmd_status_data_info(AppState&, const Args&) { return status_data_summary(); }

// The address is read from the preferences on each call, so a changed one is used by the next
// download without a restart.
CommandResult cmd_status_data_update(AppState&, const Args&) { return status_data_download(prefs_load().statusUrl); }

}  // namespace tk
