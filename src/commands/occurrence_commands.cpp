/*
 * Answers the interface's requests about occurrence records, their import, quality checks and
 * maps, turning JSON arguments into calls on the repositories, the map code or a job. Arguments
 * are decoded first, and a failure there returns before the project is touched. Short work runs
 * inside with_project and answers directly, while the import, the quality check and the map making
 * go through job_start with their arguments captured by value. The quality check and its page
 * handler share st.qc_findings under st.qc_mutex: a check must finish and store its findings
 * before a page of them can be read by its job number.
 */
#include "commands/occurrence_commands.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "db/backup.h"
#include "geo/country_drawing.h"
#include "geo/map_data_builtin.h"
#include "geo/map_regions.h"
#include "lib/prefs.h"
#include "occurrences/distribution_maps.h"
#include "occurrences/gbif_density_map.h"
#include "occurrences/marine_taxa.h"
#include "occurrences/occ_import.h"
#include "occurrences/occurrence_qc.h"
#include "repo/occurrence_points.h"
#include "repo/occurrence_writes.h"
#include "repo/records.h"
#include "repo/taxon_reads.h"
#include "services/http_client.h"

namespace tk {

namespace {

constexpr const char* kQualityLabel = "Periksa kualitas okurensi";
constexpr const char* kQualityGone = "Hasil pemeriksaan ini tidak tersedia lagi; jalankan pemeriksaan ulang";
constexpr const char* kBackupFailed = "Cadangan sebelum impor tidak dapat dibuat, impor tidak dijalankan";

// The check's progress callback inside a job: the cancel flag is looked at
// on every call.
QcProgress qc_progress(JobCtx& ctx) {
    // The lambda holds ctx by reference, so it must not be kept beyond the job body that made it.
    // A set cancel flag is returned as a failed Status before any progress is reported, which is
    // how the caller learns that it has to stop.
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
        // Named here: the engine would only say that some key was missing.
        TK_TRY(taxon_load(p.connection, o.taxon_id));
        // The taxon test and the write share one with_project call and one connection. The answer
        // is the id that the upsert returns, so the caller learns the number of a record it has
        // just added.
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
        // The count comes from the repository call and not from ids.size(), so the answer is what
        // the deletion itself reports.
        TK_ASSIGN(int64_t n, occurrence_delete_many(p.connection, ids));
        return OrderedJson(n);
    });
}

CommandResult cmd_occ_import_preview(AppState&, const Args& a) {
    TK_ASSIGN(std::string path, a.req_string("path"));
    TK_ASSIGN(std::string sheet, a.req_string("sheet"));
    // Works from the path and the sheet name alone and never takes the project, so columns can be
    // suggested with none open.
    TK_ASSIGN(SheetPreview preview, occ_columns_suggest(path, sheet));
    return to_json(preview);
}

CommandResult cmd_occ_import_run(AppState& st, const Args& a) {
    TK_ASSIGN(OccImportSpec spec, a.record<OccImportSpec>("spec"));
    // The import promises a backup to go back to: without one it does not
    // start, rather than change thousands of rows with no way back.
    TK_TRY(with_project(st, [&](OpenProject& p) -> Status {
        // The number of backups to keep is read from the preferences at this moment. A failure is
        // wrapped with kBackupFailed, so the message says that the import did not run as well as
        // why the copy failed.
        auto made = backup_ensure(p, prefs_backup_keep(prefs_load()));
        if (!made) return fail(made.error().wrap(kBackupFailed));
        return {};
    }));
    // Reached only when the backup step has succeeded. The spec is moved into the closure here, so
    // the handler must not use it after this line.
    return job_start(st, kOccImportLabel, [spec = std::move(spec)](OpenProject& p, JobCtx& ctx) -> Result<OrderedJson> {
        TK_ASSIGN(OccImportResult r, occ_file_import(p.connection, spec, ctx));
        return to_json(r);
    });
}

CommandResult cmd_occurrence_quality(AppState& st, const Args& a) {
    TK_ASSIGN(QcOpts opts, a.record<QcOpts>("opts"));
    // The findings stay here and the final report carries their counts: the
    // screen reads them a page at a time, where the whole list of a large
    // project is tens of megabytes in one event.
    return job_start(st, kQualityLabel, [opts, &st](OpenProject& p, JobCtx& ctx) -> Result<OrderedJson> {
        TK_ASSIGN(QcOutcome outcome,
                  occurrence_quality_run(p.connection, qc_progress(ctx), opts.buffer_km, opts.outlier_km));
        // The summary has to be built before outcome.issues is moved out below, or it would be
        // made from an emptied list.
        OrderedJson summary = qc_summary_json(outcome, ctx.id);
        auto kept = std::make_shared<QcFindings>();
        // The job number and the project folder are stored with the issues because
        // cmd_occurrence_qc_page compares both before it hands out a page.
        kept->check = ctx.id;
        kept->folder = p.path;
        kept->issues = std::move(outcome.issues);
        // Taken only once the check is over, so page requests wait for the exchange of a pointer
        // and not for the whole run.
        std::lock_guard lock(st.qc_mutex);
        // Checks may end out of order; the newest one's findings stay.
        if (!st.qc_findings || st.qc_findings->check < kept->check) st.qc_findings = std::move(kept);
        return summary;
    });
}

CommandResult cmd_occurrence_qc_page(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t check, a.req_int("check"));
    TK_ASSIGN(auto kind, a.opt_string("kind"));
    TK_ASSIGN(auto offset, a.opt_int("offset"));
    TK_ASSIGN(auto limit, a.opt_int("limit"));
    std::shared_ptr<const QcFindings> findings;
    {
        std::lock_guard lock(st.qc_mutex);
        // Copying the shared pointer keeps these findings alive while the page is built, even if a
        // newer check replaces them meanwhile. The lock can then be released before the slower
        // work starts.
        findings = st.qc_findings;
    }
    std::optional<std::filesystem::path> folder;
    {
        // The folder is copied under its own lock after qc_mutex has been released. The two locks
        // are never held together here, so no order between them has to be kept.
        std::shared_lock lock(st.project_root_mutex);
        folder = st.project_root;
    }
    if (!folder) return fail(kNoProjectOpen);
    // Findings are refused when none are stored, when they belong to another check, or when they
    // were made in a folder other than the open one. The cast lets the job number be compared with
    // the signed argument.
    if (!findings || static_cast<int64_t>(findings->check) != check || findings->folder != *folder)
        return fail(kQualityGone);
    // A missing kind is passed on as empty text, and a missing offset or limit as 0.
    return qc_issues_page(*findings, kind.value_or(""), offset.value_or(0), limit.value_or(0));
}

CommandResult cmd_occurrence_qc_marine(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon_id, a.req_int("taxonId"));
    // Three states matter here: true, false and no value. The optional is passed on whole, because
    // a default of false would lose the difference between "not marine" and "not set".
    TK_ASSIGN(std::optional<bool> marine, a.opt_bool("marine"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(marine_flag_set(p.connection, taxon_id, marine));
        return null_answer();
    });
}

CommandResult cmd_geo_regions(AppState&, const Args& a) {
    TK_ASSIGN(std::string layer, a.req_string("layer"));
    TK_ASSIGN(auto names, geo_region_names(layer));
    // Each name arrives as a pair and leaves as an object, first as "code" and second as "name".
    return json_array_of(names, [](const auto& p) { return OrderedJson{{"code", p.first}, {"name", p.second}}; });
}

// The layer is answered as one JSON string that holds the GeoJSON text, so the receiver has to
// parse it once more.
CommandResult cmd_geo_countries(AppState&, const Args&) { return OrderedJson(std::string(map_layer_text_country())); }

CommandResult cmd_geo_country_drawing(AppState&, const Args& a) {
    TK_ASSIGN(std::string detail, a.req_string("detail"));
    // A view's box (all four sides, or none for every polygon).
    std::optional<GeoBox> near;
    TK_ASSIGN(std::optional<double> west, a.opt_double("west"));
    TK_ASSIGN(std::optional<double> south, a.opt_double("south"));
    TK_ASSIGN(std::optional<double> east, a.opt_double("east"));
    TK_ASSIGN(std::optional<double> north, a.opt_double("north"));
    // Both words are tested by name because the last line only asks whether detail is "coarse";
    // without this test a misspelt word would quietly draw the full outlines.
    if (detail != "coarse" && detail != "full")
        return fail(fmt::format("Tingkat rincian peta tidak dikenal: \"{}\" (pilihan: coarse, full)", detail));
    // These tests ask whether a side was given, not what it is worth, so a side at 0 counts. West
    // 95, south -11 and east 141 without a north are refused; with north 6 they become the box
    // {95, -11, 141, 6}.
    if (west || south || east || north) {
        if (!west || !south || !east || !north)
            return fail("Kotak peta perlu keempat sisinya: west, south, east, north");
        near = GeoBox{*west, *south, *east, *north};
    }
    return OrderedJson(country_drawing_near(detail == "coarse", near));
}

CommandResult cmd_map_tile_urls(AppState&, const Args&) {
    // The interface's base tiles are outside requests like the core's own:
    // they take the same routing, so a run against stand-in services
    // reaches no tile host either.
    const char* base = std::getenv(kServicesBaseEnv);
    // getenv gives null for an unset variable, and a string_view must not be built from null, so
    // an unset base becomes empty text.
    const std::string_view services_base = base ? base : "";
    OrderedJson out = OrderedJson::object();
    for (const auto& [key, url] : {std::pair{"gbif", kGbifTileUrl}, std::pair{"osm", kOsmTileUrl}}) {
        // One template that cannot be routed fails the whole answer; a partial object is never
        // returned.
        TK_ASSIGN(std::string routed, http_route_url(url, services_base));
        out[key] = routed;
    }
    return out;
}

CommandResult cmd_occurrence_points(AppState& st, const Args& a) {
    OccurrencePointsQuery q;
    // The list stays optional, so null and an empty list reach the query as different things. For
    // family and basis below, a missing value and empty text are the same.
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
    // Missing options are replaced by a default MapOpts while the closure is built, so the job
    // body has no empty case to handle.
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
    // The extent is captured still optional, so gbif_maps_make can tell a request without one from
    // a chosen box.
    return job_start(st, kGbifMapLabel, [ids, chosen](OpenProject& p, JobCtx& ctx) -> Result<OrderedJson> {
        TK_ASSIGN(MapJobResult r, gbif_maps_make(p, ids, chosen, ctx));
        return to_json(r);
    });
}

}  // namespace tk
