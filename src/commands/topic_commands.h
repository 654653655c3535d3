// IPC handlers: Topics, topic contents with their history, find and replace, HTML cleaning.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// topics_list: sync; no arguments.
CommandResult cmd_topics_list(AppState& st, const Args& a);

// topic_save: sync; arguments: t.
CommandResult cmd_topic_save(AppState& st, const Args& a);

// topic_delete: sync; arguments: id.
CommandResult cmd_topic_delete(AppState& st, const Args& a);

// topics_reorder: sync; arguments: ids.
CommandResult cmd_topics_reorder(AppState& st, const Args& a);

// content_save: sync; arguments: taxonId, topicId, html.
CommandResult cmd_content_save(AppState& st, const Args& a);

// content_history: sync; arguments: taxonId.
CommandResult cmd_content_history(AppState& st, const Args& a);

// content_restore: sync; arguments: versionId.
CommandResult cmd_content_restore(AppState& st, const Args& a);

// content_restore_spread: sync; arguments: versionId.
CommandResult cmd_content_restore_spread(AppState& st, const Args& a);

// content_find: sync; arguments: find, opts.
CommandResult cmd_content_find(AppState& st, const Args& a);

// content_replace: sync; arguments: find, replace, opts, targets.
CommandResult cmd_content_replace(AppState& st, const Args& a);

// content_clean_all: sync; no arguments.
CommandResult cmd_content_clean_all(AppState& st, const Args& a);

// html_clean: sync, needs no project; arguments: html.
CommandResult cmd_html_clean(AppState& st, const Args& a);

}  // namespace tk
