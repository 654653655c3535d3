#include "commands/occurrence_commands.h"

#include <cstdlib>
#include <utility>

#include "db/backup.h"
#include "lib/prefs.h"
#include "occurrences/distribution_maps.h"
#include "occurrences/gbif_density_map.h"
#include "occurrences/occ_import.h"
#include "repo/occurrence_points.h"
#include "repo/occurrence_writes.h"
#include "repo/records.h"
#include "services/http_client.h"
#include "geo/map_data_builtin.h"
#include "geo/map_regions.h"
#include "occurrences/marine_taxa.h"
#include "occurrences/occurrence_qc.h"

namespace tk {

namespace {

constexpr const char* kQualityLabel = "Periksa kualitas okurensi";
constexpr const char* kBackupFailed = "Cadangan sebelum impor tidak dapat dibuat, impor tidak dijalankan";

// The check's progress callback inside a job: the cancel flag is looked at
// on every call.
QcProgress qc_progress(JobCtx& ctx) {
    return [&ctx](uint64_t done, uint64_t total) -> Status {
        if (is_cancelled(ctx)) return fail(job_cancelled());
        job_progress(ctx, done, total, "");
        return {};
    };
}

}  // namespace

CommandResult cmd_occurrence_save(AppState& st, const Args& a) {
    TK_ASSIGN(Occurrence o, a.record<Occurrence>("o"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t id, occurrence_upsert(p.connection, o));
        return OrderedJson(id);
    });
}

CommandResult cmd_occurrence_delete(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(occurrence_delete(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_occurrence_delete_many(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, occurrence_delete_many(p.connection, ids));
        return OrderedJson(n);
    });
}

CommandResult cmd_occ_import_preview(AppState&, const Args& a) {
    TK_ASSIGN(std::string path, a.req_string("path"));
    TK_ASSIGN(std::string sheet, a.req_string("sheet"));
    TK_ASSIGN(SheetPreview preview, occ_columns_suggest(path, sheet));
    return to_json(preview);
}

CommandResult cmd_occ_import_run(AppState& st, const Args& a) {
    TK_ASSIGN(OccImportSpec spec, a.record<OccImportSpec>("spec"));
    // The import promises a backup to go back to: without one it does not
    // start, rather than change thousands of rows with no way back.
    TK_TRY(with_project(st, [&](OpenProject& p) -> Status {
        auto made = backup_make(p, prefs_backup_keep(prefs_load()));
        if (!made) return fail(made.error().wrap(kBackupFailed));
        return {};
    }));
    return job_start(st, kOccImportLabel, [spec = std::move(spec)](OpenProject& p, JobCtx& ctx) -> Result<OrderedJson> {
        TK_ASSIGN(OccImportResult r, occ_file_import(p.connection, spec, ctx));
        return to_json(r);
    });
}

CommandResult cmd_occurrence_quality(AppState& st, const Args& a) {
    TK_ASSIGN(QcOpts opts, a.record<QcOpts>("opts"));
    return job_start(st, kQualityLabel, [opts](OpenProject& p, JobCtx& ctx) -> Result<OrderedJson> {
        return occurrence_quality_check(p.connection, qc_progress(ctx), opts.buffer_km, opts.outlier_km);
    });
}

CommandResult cmd_occurrence_qc_marine(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon_id, a.req_int("taxonId"));
    TK_ASSIGN(std::optional<bool> marine, a.opt_bool("marine"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(marine_flag_set(p.connection, taxon_id, marine));
        return null_answer();
    });
}

CommandResult cmd_geo_regions(AppState&, const Args& a) {
    TK_ASSIGN(std::string layer, a.req_string("layer"));
    TK_ASSIGN(auto names, geo_region_names(layer));
    return json_array_of(names, [](const auto& p) { return OrderedJson{{"code", p.first}, {"name", p.second}}; });
}

CommandResult cmd_geo_countries(AppState&, const Args&) { return OrderedJson(std::string(map_layer_text_country())); }

CommandResult cmd_map_tile_urls(AppState&, const Args&) {
    // The interface's base tiles are outside requests like the core's own:
    // they take the same routing, so a run against stand-in services
    // reaches no tile host either.
    const char* base = std::getenv(kServicesBaseEnv);
    const std::string_view services_base = base ? base : "";
    OrderedJson out = OrderedJson::object();
    for (const auto& [key, url] : {std::pair{"gbif", kGbifTileUrl}, std::pair{"osm", kOsmTileUrl}}) {
        TK_ASSIGN(std::string routed, http_route_url(url, services_base));
        out[key] = routed;
    }
    return out;
}

CommandResult cmd_occurrence_points(AppState& st, const Args& a) {
    OccurrencePointsQuery q;
    TK_ASSIGN(q.taxon_ids, a.opt<std::vector<int64_t>>("taxonIds"));
    TK_ASSIGN(q.subset_id, a.opt_int("subsetId"));
    TK_ASSIGN(auto family, a.opt_string("family"));
    TK_ASSIGN(auto basis, a.opt_string("basis"));
    q.family = family.value_or("");
    q.basis = basis.value_or("");
    return with_project(st, [&](OpenProject& p) -> CommandResult { return occurrence_points_query(p.connection, q); });
}

CommandResult cmd_distribution_map(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("taxonIds"));
    TK_ASSIGN(auto opts, a.opt_record<MapOpts>("opts"));
    return job_start(st, kDistributionMapLabel,
                     [ids, opts = opts.value_or(MapOpts{})](OpenProject& p, JobCtx& ctx) -> Result<OrderedJson> {
                         TK_ASSIGN(MapJobResult r, distribution_maps_make(p, ids, opts, ctx));
                         return to_json(r);
                     });
}

CommandResult cmd_gbif_map(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("taxonIds"));
    // The decoder refuses any shape but four numbers.
    TK_ASSIGN(std::optional<MapExtent> chosen, a.opt<MapExtent>("extent"));
    return job_start(st, kGbifMapLabel, [ids, chosen](OpenProject& p, JobCtx& ctx) -> Result<OrderedJson> {
        TK_ASSIGN(MapJobResult r, gbif_maps_make(p, ids, chosen, ctx));
        return to_json(r);
    });
}

}  // namespace tk
