// IPC handlers: Occurrence records, their import and quality check, regions and distribution maps.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// occurrence_save: sync; arguments: o.
CommandResult cmd_occurrence_save(AppState& st, const Args& a);

// occurrence_delete: sync; arguments: id.
CommandResult cmd_occurrence_delete(AppState& st, const Args& a);

// occurrence_delete_many: sync, inline arm; arguments: ids.
CommandResult cmd_occurrence_delete_many(AppState& st, const Args& a);

// occurrence_points: sync, inline arm; arguments: taxonIds, subsetId, family, basis.
CommandResult cmd_occurrence_points(AppState& st, const Args& a);

// occurrence_quality: job "Periksa kualitas okurensi", inline arm; arguments: opts.
CommandResult cmd_occurrence_quality(AppState& st, const Args& a);

// occurrence_qc_marine: sync, inline arm; arguments: taxonId, marine.
CommandResult cmd_occurrence_qc_marine(AppState& st, const Args& a);

// occ_import_preview: sync; arguments: path, sheet.
CommandResult cmd_occ_import_preview(AppState& st, const Args& a);

// occ_import_run: job "Impor okurensi"; arguments: spec.
CommandResult cmd_occ_import_run(AppState& st, const Args& a);

// geo_countries: sync, inline arm, needs no project; no arguments.
CommandResult cmd_geo_countries(AppState& st, const Args& a);

// geo_regions: async; arguments: layer.
CommandResult cmd_geo_regions(AppState& st, const Args& a);

// distribution_map: job "Peta persebaran"; arguments: taxonIds, opts.
CommandResult cmd_distribution_map(AppState& st, const Args& a);

// gbif_map: job "Peta sebaran GBIF"; arguments: taxonIds, extent.
CommandResult cmd_gbif_map(AppState& st, const Args& a);

}  // namespace tk
