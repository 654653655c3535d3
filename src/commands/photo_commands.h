// IPC handlers: online photos (candidate searches, the Commons search and
// the two imports of chosen photos). The searches and the Commons import are
// asynchronous: they read the open project's folder and work on a
// connection of their own; the candidate import is a job.
#pragma once

#include "commands/handler.h"

namespace tk {

// remote_photos: async; source, taxonId, query, allowNc. Array of RemotePhoto.
CommandResult cmd_remote_photos(AppState& st, const Args& a);
// commons_search: async; name. Array of at most 24 CommonsImage.
CommandResult cmd_commons_search(AppState& st, const Args& a);
// remote_photos_import: job "Unduh foto daring"; taxonId, items. Result {added, failed}.
CommandResult cmd_remote_photos_import(AppState& st, const Args& a);
// commons_import: async; taxonId, images. Answers the number imported.
CommandResult cmd_commons_import(AppState& st, const Args& a);

// wiki_summary: async; name. A WikiSummary or null.
CommandResult cmd_wiki_summary(AppState& st, const Args& a);
// fetch_vernacular: async; taxonId. Answers {added}.
CommandResult cmd_fetch_vernacular(AppState& st, const Args& a);

// remote_fetch: job "Unduh data daring"; taxonIds, opts (RemoteFetchOpts).
// Result {failed, occurrences, photos}.
CommandResult cmd_remote_fetch(AppState& st, const Args& a);

}  // namespace tk
