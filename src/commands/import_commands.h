// IPC handlers: Table, Darwin Core Archive and XML imports.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// import_preview: sync; arguments: path, sheet.
CommandResult cmd_import_preview(AppState& st, const Args& a);

// import_run: job "Impor tabel"; arguments: spec.
CommandResult cmd_import_run(AppState& st, const Args& a);

// import_dwca: job "Impor Darwin Core Archive"; arguments: path.
CommandResult cmd_import_dwca(AppState& st, const Args& a);

// import_xml: job "Impor XML"; arguments: path.
CommandResult cmd_import_xml(AppState& st, const Args& a);

}  // namespace tk
