// IPC handlers: the table import and its preview, the Darwin Core Archive
// import and the XML import.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// import_preview: sync; arguments: path, sheet, optional mapping.
CommandResult cmd_import_preview(AppState& st, const Args& a);

// import_run: job "Impor tabel"; arguments: spec. Takes a safety backup of
// the open database before the job starts.
CommandResult cmd_import_run(AppState& st, const Args& a);

// import_dwca: job "Impor Darwin Core Archive"; arguments: path. Backup first.
CommandResult cmd_import_dwca(AppState& st, const Args& a);

// import_xml: job "Impor XML"; arguments: path (a file or a folder). Backup first.
CommandResult cmd_import_xml(AppState& st, const Args& a);

}  // namespace tk
