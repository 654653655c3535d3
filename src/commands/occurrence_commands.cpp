#include "commands/occurrence_commands.h"

namespace tk {

CommandResult cmd_occurrence_save(AppState&, const Args&) { return fail(command_not_built("occurrence_save")); }

CommandResult cmd_occurrence_delete(AppState&, const Args&) { return fail(command_not_built("occurrence_delete")); }

CommandResult cmd_occurrence_delete_many(AppState&, const Args&) { return fail(command_not_built("occurrence_delete_many")); }

CommandResult cmd_occurrence_points(AppState&, const Args&) { return fail(command_not_built("occurrence_points")); }

CommandResult cmd_occurrence_quality(AppState&, const Args&) { return fail(command_not_built("occurrence_quality")); }

CommandResult cmd_occurrence_qc_marine(AppState&, const Args&) { return fail(command_not_built("occurrence_qc_marine")); }

CommandResult cmd_occ_import_preview(AppState&, const Args&) { return fail(command_not_built("occ_import_preview")); }

CommandResult cmd_occ_import_run(AppState&, const Args&) { return fail(command_not_built("occ_import_run")); }

CommandResult cmd_geo_countries(AppState&, const Args&) { return fail(command_not_built("geo_countries")); }

CommandResult cmd_geo_regions(AppState&, const Args&) { return fail(command_not_built("geo_regions")); }

CommandResult cmd_distribution_map(AppState&, const Args&) { return fail(command_not_built("distribution_map")); }

CommandResult cmd_gbif_map(AppState&, const Args&) { return fail(command_not_built("gbif_map")); }

}  // namespace tk
