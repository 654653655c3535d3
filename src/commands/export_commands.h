// IPC handlers: exports of the open project.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// export_run: job "Ekspor {FORMAT}"; arguments: options.
CommandResult cmd_export_run(AppState& st, const Args& a);
// export_warm: starts the PDF typesetter for the open project ahead of its
// first PDF export; null. A typesetter that cannot start is left for the
// export to name.
CommandResult cmd_export_warm(AppState& st, const Args& a);

}  // namespace tk
