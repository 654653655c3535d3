#include "commands/taxa_commands.h"

namespace tk {

CommandResult cmd_taxa_list(AppState&, const Args&) { return fail(command_not_built("taxa_list")); }

CommandResult cmd_taxa_ids(AppState&, const Args&) { return fail(command_not_built("taxa_ids")); }

CommandResult cmd_taxon_create(AppState&, const Args&) { return fail(command_not_built("taxon_create")); }

CommandResult cmd_taxa_create_bulk(AppState&, const Args&) { return fail(command_not_built("taxa_create_bulk")); }

CommandResult cmd_taxon_update(AppState&, const Args&) { return fail(command_not_built("taxon_update")); }

CommandResult cmd_taxa_delete(AppState&, const Args&) { return fail(command_not_built("taxa_delete")); }

CommandResult cmd_taxa_restore(AppState&, const Args&) { return fail(command_not_built("taxa_restore")); }

CommandResult cmd_trash_list(AppState&, const Args&) { return fail(command_not_built("trash_list")); }

CommandResult cmd_trash_empty(AppState&, const Args&) { return fail(command_not_built("trash_empty")); }

CommandResult cmd_taxa_set_flag(AppState&, const Args&) { return fail(command_not_built("taxa_set_flag")); }

CommandResult cmd_taxa_set_parent(AppState&, const Args&) { return fail(command_not_built("taxa_set_parent")); }

CommandResult cmd_taxon_lookup(AppState&, const Args&) { return fail(command_not_built("taxon_lookup")); }

CommandResult cmd_families_list(AppState&, const Args&) { return fail(command_not_built("families_list")); }

CommandResult cmd_parse_name(AppState&, const Args&) { return fail(command_not_built("parse_name")); }

CommandResult cmd_alt_name_save(AppState&, const Args&) { return fail(command_not_built("alt_name_save")); }

CommandResult cmd_alt_name_delete(AppState&, const Args&) { return fail(command_not_built("alt_name_delete")); }

CommandResult cmd_subsets_list(AppState&, const Args&) { return fail(command_not_built("subsets_list")); }

CommandResult cmd_subset_save(AppState&, const Args&) { return fail(command_not_built("subset_save")); }

CommandResult cmd_subset_delete(AppState&, const Args&) { return fail(command_not_built("subset_delete")); }

CommandResult cmd_subset_members(AppState&, const Args&) { return fail(command_not_built("subset_members")); }

CommandResult cmd_reference_save(AppState&, const Args&) { return fail(command_not_built("reference_save")); }

CommandResult cmd_reference_unlink(AppState&, const Args&) { return fail(command_not_built("reference_unlink")); }

}  // namespace tk
