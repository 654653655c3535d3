// IPC handlers: The taxon tree: creating, editing, trashing and moving taxa, names, subsets and references.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// taxa_list: sync; arguments: q.
CommandResult cmd_taxa_list(AppState& st, const Args& a);

// taxa_ids: sync, inline arm; arguments: q.
CommandResult cmd_taxa_ids(AppState& st, const Args& a);

// taxon_create: sync; arguments: t, hierarchy.
CommandResult cmd_taxon_create(AppState& st, const Args& a);

// taxa_create_bulk: sync, inline arm; arguments: names, family, hierarchy, subsetId.
CommandResult cmd_taxa_create_bulk(AppState& st, const Args& a);

// taxon_update: sync; arguments: t.
CommandResult cmd_taxon_update(AppState& st, const Args& a);

// taxa_delete: sync, inline arm; arguments: ids.
CommandResult cmd_taxa_delete(AppState& st, const Args& a);

// taxa_restore: sync; arguments: ids.
CommandResult cmd_taxa_restore(AppState& st, const Args& a);

// trash_list: sync; no arguments.
CommandResult cmd_trash_list(AppState& st, const Args& a);

// trash_empty: sync; no arguments.
CommandResult cmd_trash_empty(AppState& st, const Args& a);

// taxa_set_flag: sync; arguments: ids, flag, value.
CommandResult cmd_taxa_set_flag(AppState& st, const Args& a);

// taxa_set_parent: sync; arguments: ids, parentId.
CommandResult cmd_taxa_set_parent(AppState& st, const Args& a);

// taxon_lookup: sync; arguments: text.
CommandResult cmd_taxon_lookup(AppState& st, const Args& a);

// families_list: sync; no arguments.
CommandResult cmd_families_list(AppState& st, const Args& a);

// parse_name: sync, needs no project; arguments: text.
CommandResult cmd_parse_name(AppState& st, const Args& a);

// alt_name_save: sync; arguments: a.
CommandResult cmd_alt_name_save(AppState& st, const Args& a);

// alt_name_delete: sync; arguments: id.
CommandResult cmd_alt_name_delete(AppState& st, const Args& a);

// subsets_list: sync; no arguments.
CommandResult cmd_subsets_list(AppState& st, const Args& a);

// subset_save: sync; arguments: id, name, color.
CommandResult cmd_subset_save(AppState& st, const Args& a);

// subset_delete: sync; arguments: id.
CommandResult cmd_subset_delete(AppState& st, const Args& a);

// subset_members: sync; arguments: subsetId, taxonIds, add.
CommandResult cmd_subset_members(AppState& st, const Args& a);

// reference_save: sync; arguments: r, taxonId.
CommandResult cmd_reference_save(AppState& st, const Args& a);

// reference_unlink: sync; arguments: taxonId, referenceId.
CommandResult cmd_reference_unlink(AppState& st, const Args& a);

}  // namespace tk
