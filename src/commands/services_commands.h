// IPC handlers: online reference services (web-service cache, name checks,
// conservation status, classification fill).
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// ws_cache_clear: sync; no arguments. Answers the number of rows removed.
CommandResult cmd_ws_cache_clear(AppState& st, const Args& a);

// names_check: job; taxonIds, source. Result: array of NameCheck.
CommandResult cmd_names_check(AppState& st, const Args& a);
// names_check_text: job; names, source. Result: array of NameCheck.
CommandResult cmd_names_check_text(AppState& st, const Args& a);
// names_apply: sync; results, options. Answers the number of results given.
CommandResult cmd_names_apply(AppState& st, const Args& a);
// names_add_new: sync; results. Answers the number of taxa created.
CommandResult cmd_names_add_new(AppState& st, const Args& a);
// classify_fill: job; taxonIds, overwrite. Result: {filled, notFound, unchanged}.
CommandResult cmd_classify_fill(AppState& st, const Args& a);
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
