#include "commands/services_commands.h"

#include "services/ws_cache.h"

namespace tk {

CommandResult cmd_ws_cache_clear(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t removed, ws_cache_clear(p.connection));
        return OrderedJson(removed);
    });
}

}  // namespace tk
