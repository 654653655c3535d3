#include "commands/detail_commands.h"

namespace tk {

CommandResult cmd_global_search(AppState&, const Args&) { return fail(command_not_built("global_search")); }

CommandResult cmd_taxon_get(AppState&, const Args&) { return fail(command_not_built("taxon_get")); }

CommandResult cmd_glossary_sets(AppState&, const Args&) { return fail(command_not_built("glossary_sets")); }

CommandResult cmd_glossary_set_save(AppState&, const Args&) { return fail(command_not_built("glossary_set_save")); }

CommandResult cmd_glossary_set_delete(AppState&, const Args&) { return fail(command_not_built("glossary_set_delete")); }

CommandResult cmd_glossary_terms(AppState&, const Args&) { return fail(command_not_built("glossary_terms")); }

CommandResult cmd_glossary_term_save(AppState&, const Args&) { return fail(command_not_built("glossary_term_save")); }

CommandResult cmd_glossary_term_delete(AppState&, const Args&) { return fail(command_not_built("glossary_term_delete")); }

CommandResult cmd_glossary_import(AppState&, const Args&) { return fail(command_not_built("glossary_import")); }

CommandResult cmd_report_adhoc(AppState&, const Args&) { return fail(command_not_built("report_adhoc")); }

CommandResult cmd_report_quality(AppState&, const Args&) { return fail(command_not_built("report_quality")); }

}  // namespace tk
