// IPC handlers: Occurrence records and their import from tables.
// Each handler decodes its arguments, then takes the project, then calls
// feature code; see commands/handler.h.
#pragma once

#include "commands/handler.h"

namespace tk {

// occurrence_save: sync; arguments: o.
CommandResult cmd_occurrence_save(AppState& st, const Args& a);

// occurrence_delete: sync; arguments: id.
CommandResult cmd_occurrence_delete(AppState& st, const Args& a);

// occurrence_delete_many: sync; arguments: ids.
CommandResult cmd_occurrence_delete_many(AppState& st, const Args& a);

// occ_import_preview: sync, no project needed; arguments: path, sheet.
CommandResult cmd_occ_import_preview(AppState& st, const Args& a);

// occ_import_run: job "Impor okurensi" after a safety backup; arguments: spec.
CommandResult cmd_occ_import_run(AppState& st, const Args& a);

// occurrence_quality: job "Periksa kualitas okurensi"; arguments: opts.
CommandResult cmd_occurrence_quality(AppState& st, const Args& a);

// occurrence_qc_page: sync; arguments: check, kind, offset, limit (the
// last three optional). A page of the findings the check of that job found.
CommandResult cmd_occurrence_qc_page(AppState& st, const Args& a);

// occurrence_qc_marine: sync; arguments: taxonId, marine (true, false or null).
CommandResult cmd_occurrence_qc_marine(AppState& st, const Args& a);

// geo_regions: async, no project needed; arguments: layer.
CommandResult cmd_geo_regions(AppState& st, const Args& a);

// geo_countries: sync, no project needed; the country layer's GeoJSON text.
CommandResult cmd_geo_countries(AppState& st, const Args& a);

// geo_country_drawing: sync, no project needed; arguments: detail ("coarse"
// or "full"). The lighter copy of the country outlines the offline base
// map draws, as text.
CommandResult cmd_geo_country_drawing(AppState& st, const Args& a);

// map_tile_urls: sync, no project needed; the base-map tile address
// templates {gbif, osm} ("{z}", "{x}", "{y}", "{r}" left for the map),
// routed as every outside request of the process is.
CommandResult cmd_map_tile_urls(AppState& st, const Args& a);

inline constexpr const char* kGbifTileUrl = "https://tile.gbif.org/3857/omt/{z}/{x}/{y}@{r}.png?style=gbif-natural";
inline constexpr const char* kOsmTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";

// occurrence_points: sync; arguments: taxonIds (null or ids), subsetId,
// family, basis.
CommandResult cmd_occurrence_points(AppState& st, const Args& a);

// distribution_map: job "Peta persebaran"; arguments: taxonIds, opts.
CommandResult cmd_distribution_map(AppState& st, const Args& a);

// gbif_map: job "Peta sebaran GBIF"; arguments: taxonIds, extent (null or
// four numbers: west, south, east, north).
CommandResult cmd_gbif_map(AppState& st, const Args& a);

}  // namespace tk
