#include "commands/topic_commands.h"

namespace tk {

CommandResult cmd_topics_list(AppState&, const Args&) { return fail(command_not_built("topics_list")); }

CommandResult cmd_topic_save(AppState&, const Args&) { return fail(command_not_built("topic_save")); }

CommandResult cmd_topic_delete(AppState&, const Args&) { return fail(command_not_built("topic_delete")); }

CommandResult cmd_topics_reorder(AppState&, const Args&) { return fail(command_not_built("topics_reorder")); }

CommandResult cmd_content_save(AppState&, const Args&) { return fail(command_not_built("content_save")); }

CommandResult cmd_content_history(AppState&, const Args&) { return fail(command_not_built("content_history")); }

CommandResult cmd_content_restore(AppState&, const Args&) { return fail(command_not_built("content_restore")); }

CommandResult cmd_content_restore_spread(AppState&, const Args&) { return fail(command_not_built("content_restore_spread")); }

CommandResult cmd_content_find(AppState&, const Args&) { return fail(command_not_built("content_find")); }

CommandResult cmd_content_replace(AppState&, const Args&) { return fail(command_not_built("content_replace")); }

CommandResult cmd_content_clean_all(AppState&, const Args&) { return fail(command_not_built("content_clean_all")); }

CommandResult cmd_html_clean(AppState&, const Args&) { return fail(command_not_built("html_clean")); }

}  // namespace tk
