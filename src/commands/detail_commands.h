// IPC handlers: The taxon detail view, the glossary, global search and the reports.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// global_search: sync; arguments: text, limit.
CommandResult cmd_global_search(AppState& st, const Args& a);

// taxon_get: sync; arguments: id.
CommandResult cmd_taxon_get(AppState& st, const Args& a);

// glossary_sets: sync; no arguments.
CommandResult cmd_glossary_sets(AppState& st, const Args& a);

// glossary_set_save: sync; arguments: id, name.
CommandResult cmd_glossary_set_save(AppState& st, const Args& a);

// glossary_set_delete: sync, inline arm; arguments: id.
CommandResult cmd_glossary_set_delete(AppState& st, const Args& a);

// glossary_terms: sync; arguments: setId, text.
CommandResult cmd_glossary_terms(AppState& st, const Args& a);

// glossary_term_save: sync; arguments: g.
CommandResult cmd_glossary_term_save(AppState& st, const Args& a);

// glossary_term_delete: sync; arguments: id.
CommandResult cmd_glossary_term_delete(AppState& st, const Args& a);

// glossary_import: sync; arguments: path, setId.
CommandResult cmd_glossary_import(AppState& st, const Args& a);

// report_adhoc: sync; arguments: names, maxSimilar.
CommandResult cmd_report_adhoc(AppState& st, const Args& a);

// report_quality: sync; no arguments.
CommandResult cmd_report_quality(AppState& st, const Args& a);

}  // namespace tk
