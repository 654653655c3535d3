#include "commands/services_commands.h"

#include "services/ws_cache.h"

namespace tk {

CommandResult cmd_names_check(AppState&, const Args&) { return fail(command_not_built("names_check")); }

CommandResult cmd_names_check_text(AppState&, const Args&) { return fail(command_not_built("names_check_text")); }

CommandResult cmd_names_apply(AppState&, const Args&) { return fail(command_not_built("names_apply")); }

CommandResult cmd_names_add_new(AppState&, const Args&) { return fail(command_not_built("names_add_new")); }

CommandResult cmd_fetch_vernacular(AppState&, const Args&) { return fail(command_not_built("fetch_vernacular")); }

CommandResult cmd_wiki_summary(AppState&, const Args&) { return fail(command_not_built("wiki_summary")); }

CommandResult cmd_commons_search(AppState&, const Args&) { return fail(command_not_built("commons_search")); }

CommandResult cmd_commons_import(AppState&, const Args&) { return fail(command_not_built("commons_import")); }

CommandResult cmd_remote_photos(AppState&, const Args&) { return fail(command_not_built("remote_photos")); }

CommandResult cmd_remote_photos_import(AppState&, const Args&) { return fail(command_not_built("remote_photos_import")); }

CommandResult cmd_remote_fetch(AppState&, const Args&) { return fail(command_not_built("remote_fetch")); }

CommandResult cmd_classify_fill(AppState&, const Args&) { return fail(command_not_built("classify_fill")); }

CommandResult cmd_status_check(AppState&, const Args&) { return fail(command_not_built("status_check")); }

CommandResult cmd_status_data_info(AppState&, const Args&) { return fail(command_not_built("status_data_info")); }

CommandResult cmd_status_data_update(AppState&, const Args&) { return fail(command_not_built("status_data_update")); }

CommandResult cmd_ws_cache_clear(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t removed, ws_cache_clear(p.connection));
        return OrderedJson(removed);
    });
}

}  // namespace tk
