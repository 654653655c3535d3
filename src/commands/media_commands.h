// IPC handlers: The media library: media records, categories, links, thumbnails and files.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// media_list: sync; arguments: categoryId, text, filter, offset, limit.
CommandResult cmd_media_list(AppState& st, const Args& a);

// media_get: sync; arguments: id.
CommandResult cmd_media_get(AppState& st, const Args& a);

// media_import: job "Impor media"; arguments: paths, categoryId, link.
CommandResult cmd_media_import(AppState& st, const Args& a);

// media_update: sync; arguments: m.
CommandResult cmd_media_update(AppState& st, const Args& a);

// media_delete: sync; arguments: ids.
CommandResult cmd_media_delete(AppState& st, const Args& a);

// media_update_bulk: sync; arguments: ids, fields.
CommandResult cmd_media_update_bulk(AppState& st, const Args& a);

// media_set_category: sync; arguments: ids, categoryId.
CommandResult cmd_media_set_category(AppState& st, const Args& a);

// media_categories: sync; no arguments.
CommandResult cmd_media_categories(AppState& st, const Args& a);

// media_category_save: sync; arguments: id, name.
CommandResult cmd_media_category_save(AppState& st, const Args& a);

// media_category_delete: sync, inline arm; arguments: id.
CommandResult cmd_media_category_delete(AppState& st, const Args& a);

// media_links: sync; arguments: taxonId, topicId, termId.
CommandResult cmd_media_links(AppState& st, const Args& a);

// media_link: sync; arguments: mediaIds, target.
CommandResult cmd_media_link(AppState& st, const Args& a);

// media_unlink: sync; arguments: linkId.
CommandResult cmd_media_unlink(AppState& st, const Args& a);

// media_link_update: sync; arguments: linkId, captionOverride, isPrimary.
CommandResult cmd_media_link_update(AppState& st, const Args& a);

// media_links_reorder: sync; arguments: ids.
CommandResult cmd_media_links_reorder(AppState& st, const Args& a);

// media_usage_report: sync; arguments: ids.
CommandResult cmd_media_usage_report(AppState& st, const Args& a);

// media_missing: sync; no arguments.
CommandResult cmd_media_missing(AppState& st, const Args& a);

// media_auto_link: sync; no arguments.
CommandResult cmd_media_auto_link(AppState& st, const Args& a);

// media_regen_thumbs: job "Membuat ulang thumbnail"; no arguments.
CommandResult cmd_media_regen_thumbs(AppState& st, const Args& a);

// media_abs_path: sync, inline arm; arguments: id.
CommandResult cmd_media_abs_path(AppState& st, const Args& a);
// Starts the picture decoders' one-time start on the state's own thread, the
// first time only; answers null at once.
CommandResult cmd_media_warm(AppState& st, const Args& a);

// media_set_thumb: sync, inline arm; arguments: id, path.
CommandResult cmd_media_set_thumb(AppState& st, const Args& a);

// media_taxon_folders: sync; arguments: text.
CommandResult cmd_media_taxon_folders(AppState& st, const Args& a);

}  // namespace tk
