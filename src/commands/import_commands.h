// IPC handlers: the table import and its preview.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// import_preview: sync; arguments: path, sheet.
CommandResult cmd_import_preview(AppState& st, const Args& a);

// import_run: job "Impor tabel"; arguments: spec. Takes a safety backup of
// the open database before the job starts.
CommandResult cmd_import_run(AppState& st, const Args& a);

}  // namespace tk
