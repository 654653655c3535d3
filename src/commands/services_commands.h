// IPC handlers: online reference services (web-service cache, name checks).
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// ws_cache_clear: sync; no arguments. Answers the number of rows removed.
CommandResult cmd_ws_cache_clear(AppState& st, const Args& a);

}  // namespace tk
