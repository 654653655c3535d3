// IPC handlers: Online reference services: name checks, classification, conservation status, online photos and occurrences, Wikipedia and Wikimedia Commons.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// names_check: job "Cek nama ilmiah"; arguments: taxonIds, source.
CommandResult cmd_names_check(AppState& st, const Args& a);

// names_check_text: job "Cek daftar nama"; arguments: names, source.
CommandResult cmd_names_check_text(AppState& st, const Args& a);

// names_apply: sync; arguments: results, options.
CommandResult cmd_names_apply(AppState& st, const Args& a);

// names_add_new: sync; arguments: results.
CommandResult cmd_names_add_new(AppState& st, const Args& a);

// fetch_vernacular: async; arguments: taxonId.
CommandResult cmd_fetch_vernacular(AppState& st, const Args& a);

// wiki_summary: async; arguments: name.
CommandResult cmd_wiki_summary(AppState& st, const Args& a);

// commons_search: async; arguments: name.
CommandResult cmd_commons_search(AppState& st, const Args& a);

// commons_import: async; arguments: taxonId, images.
CommandResult cmd_commons_import(AppState& st, const Args& a);

// remote_photos: async; arguments: source, taxonId, query, allowNc.
CommandResult cmd_remote_photos(AppState& st, const Args& a);

// remote_photos_import: job "Unduh foto daring"; arguments: taxonId, items.
CommandResult cmd_remote_photos_import(AppState& st, const Args& a);

// remote_fetch: job "Unduh data daring"; arguments: taxonIds, opts.
CommandResult cmd_remote_fetch(AppState& st, const Args& a);

// classify_fill: job "Lengkapi klasifikasi"; arguments: taxonIds, overwrite.
CommandResult cmd_classify_fill(AppState& st, const Args& a);

// status_check: job "Cek status konservasi"; arguments: taxonIds.
CommandResult cmd_status_check(AppState& st, const Args& a);

// status_data_info: sync; no arguments.
CommandResult cmd_status_data_info(AppState& st, const Args& a);

// status_data_update: async; no arguments.
CommandResult cmd_status_data_update(AppState& st, const Args& a);

// ws_cache_clear: sync; no arguments.
CommandResult cmd_ws_cache_clear(AppState& st, const Args& a);

}  // namespace tk
