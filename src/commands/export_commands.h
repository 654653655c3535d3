// IPC handlers: Data and document exports, the species-page preview and the site templates.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// export_run: job "Ekspor {} (format ekspor dalam huruf besar)"; arguments: options.
CommandResult cmd_export_run(AppState& st, const Args& a);

// preview_sheet: sync; arguments: taxonId, template.
CommandResult cmd_preview_sheet(AppState& st, const Args& a);

// templates_list: sync, needs no project; no arguments.
CommandResult cmd_templates_list(AppState& st, const Args& a);

// template_export: sync; arguments: id, dest.
CommandResult cmd_template_export(AppState& st, const Args& a);

// template_import: sync; arguments: path, overwrite.
CommandResult cmd_template_import(AppState& st, const Args& a);

// template_duplicate: sync; arguments: id, name.
CommandResult cmd_template_duplicate(AppState& st, const Args& a);

// template_delete: sync; arguments: id.
CommandResult cmd_template_delete(AppState& st, const Args& a);

}  // namespace tk
