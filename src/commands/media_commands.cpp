#include "commands/media_commands.h"

namespace tk {

CommandResult cmd_media_list(AppState&, const Args&) { return fail(command_not_built("media_list")); }

CommandResult cmd_media_get(AppState&, const Args&) { return fail(command_not_built("media_get")); }

CommandResult cmd_media_import(AppState&, const Args&) { return fail(command_not_built("media_import")); }

CommandResult cmd_media_update(AppState&, const Args&) { return fail(command_not_built("media_update")); }

CommandResult cmd_media_delete(AppState&, const Args&) { return fail(command_not_built("media_delete")); }

CommandResult cmd_media_update_bulk(AppState&, const Args&) { return fail(command_not_built("media_update_bulk")); }

CommandResult cmd_media_set_category(AppState&, const Args&) { return fail(command_not_built("media_set_category")); }

CommandResult cmd_media_categories(AppState&, const Args&) { return fail(command_not_built("media_categories")); }

CommandResult cmd_media_category_save(AppState&, const Args&) { return fail(command_not_built("media_category_save")); }

CommandResult cmd_media_category_delete(AppState&, const Args&) { return fail(command_not_built("media_category_delete")); }

CommandResult cmd_media_links(AppState&, const Args&) { return fail(command_not_built("media_links")); }

CommandResult cmd_media_link(AppState&, const Args&) { return fail(command_not_built("media_link")); }

CommandResult cmd_media_unlink(AppState&, const Args&) { return fail(command_not_built("media_unlink")); }

CommandResult cmd_media_link_update(AppState&, const Args&) { return fail(command_not_built("media_link_update")); }

CommandResult cmd_media_links_reorder(AppState&, const Args&) { return fail(command_not_built("media_links_reorder")); }

CommandResult cmd_media_usage_report(AppState&, const Args&) { return fail(command_not_built("media_usage_report")); }

CommandResult cmd_media_missing(AppState&, const Args&) { return fail(command_not_built("media_missing")); }

CommandResult cmd_media_auto_link(AppState&, const Args&) { return fail(command_not_built("media_auto_link")); }

CommandResult cmd_media_regen_thumbs(AppState&, const Args&) { return fail(command_not_built("media_regen_thumbs")); }

CommandResult cmd_media_abs_path(AppState&, const Args&) { return fail(command_not_built("media_abs_path")); }

CommandResult cmd_media_set_thumb(AppState&, const Args&) { return fail(command_not_built("media_set_thumb")); }

CommandResult cmd_media_taxon_folders(AppState&, const Args&) { return fail(command_not_built("media_taxon_folders")); }

}  // namespace tk
