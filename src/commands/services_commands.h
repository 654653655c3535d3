// IPC handlers: online reference services (web-service cache, name checks,
// conservation status).
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// ws_cache_clear: sync; no arguments. Answers the number of rows removed.
CommandResult cmd_ws_cache_clear(AppState& st, const Args& a);

// status_check: job; taxonIds. Answers the job id; the job's result is the
// run's summary (checked, p106, cites, iucn, offline, protected, data).
CommandResult cmd_status_check(AppState& st, const Args& a);
// status_data_info: sync; no arguments, no project needed. The summary of
// the status data in use.
CommandResult cmd_status_data_info(AppState& st, const Args& a);
// status_data_update: async; no arguments. Downloads the status data from
// the address in the preferences; answers the summary with `diperbarui`.
CommandResult cmd_status_data_update(AppState& st, const Args& a);

}  // namespace tk
