#include "commands/services_commands.h"

#include "jobs/job.h"
#include "lib/prefs.h"
#include "online/status_check.h"
#include "services/status_data.h"
#include "services/ws_cache.h"

namespace tk {

CommandResult cmd_ws_cache_clear(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t removed, ws_cache_clear(p.connection));
        return OrderedJson(removed);
    });
}

CommandResult cmd_status_check(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("taxonIds"));
    return job_start(st, kStatusCheckLabel, [ids = std::move(ids)](OpenProject& p, JobCtx& ctx) {
        return status_check_run(p.connection, ids, ctx);
    });
}

CommandResult cmd_status_data_info(AppState&, const Args&) { return status_data_summary(); }

CommandResult cmd_status_data_update(AppState&, const Args&) { return status_data_download(prefs_load().statusUrl); }

}  // namespace tk
