/*
 * Draws a taxon's occurrence points into a picture in the project's cache folder, imports it into
 * the media library, then captions it and links it to the taxon. Taxa are handled one after
 * another over the same connection and category. A taxon with nothing to draw, or whose drawing
 * fails, is noted in the result and the loop goes on; a failing read, import or database write
 * ends the run with that error.
 */
#include "occurrences/distribution_maps.h"

#include <system_error>

#include <fmt/format.h>

#include "lib/id_list.h"
#include "media/media_import.h"
#include "media/media_library.h"
#include "names/scientific_name.h"
#include "repo/map_media_rows.h"
#include "repo/media_link_rows.h"
#include "repo/media_reads.h"
#include "repo/media_writes.h"
#include "repo/occurrence_points.h"
#include "repo/taxon_reads.h"

namespace tk {

namespace {

// The region names come from the render result, not from the options, so regions picked by the
// points themselves are named too. Every layer value but "country" is captioned as the TDWG one.
std::string caption_of(const Taxon& t, const MapOpts& opts, const MapRenderResult& r) {
    const char* layer = opts.layer == "country" ? "batas negara Natural Earth" : "batas TDWG WGSRPD level 3";
    return fmt::format("Peta persebaran {} — {} titik okurensi ({}; wilayah: {})", t.scientific_name, r.point_count,
                       layer, fmt::join(r.region_names, ", "));
}

// Detaches the taxon's earlier automatic maps; a map that other taxa or
// pages still use stays in the library for them.
Status earlier_maps_detach(OpenProject& project, int64_t taxon_id) {
    TK_ASSIGN(auto ids, taxon_auto_maps(project.connection, taxon_id));
    // Only items whose unlinking answered 0 are gathered here; they are removed in one call after
    // the loop.
    std::vector<int64_t> orphans;
    for (int64_t id : ids) {
        TK_ASSIGN(int64_t left, media_taxon_unlink(project.connection, id, taxon_id));
        if (left == 0) orphans.push_back(id);
    }
    if (!orphans.empty()) TK_TRY(media_remove(project, orphans));
    return {};
}

}  // namespace

OrderedJson to_json(const MapJobResult& r) { return OrderedJson{{"made", r.made}, {"skipped", r.skipped}}; }

Result<int64_t> map_category_ensure(db::Connection& conn) { return media_category_ensure(conn, kMapCategory); }

Result<MapJobResult> distribution_maps_make(OpenProject& project, const std::vector<int64_t>& requested,
                                            const MapOpts& opts, JobCtx& ctx) {
    // A taxon listed twice would otherwise get two maps.
    const std::vector<int64_t> taxon_ids = ids_distinct(requested);
    db::Connection& conn = project.connection;
    TK_ASSIGN(int64_t category, map_category_ensure(conn));
    MapJobResult result;
    const uint64_t n = taxon_ids.size();
    for (uint64_t i = 0; i < n; ++i) {
        TK_TRY(job_checkpoint(ctx));
        TK_ASSIGN(Taxon t, taxon_load(conn, taxon_ids[i]));
        job_progress(ctx, i, n, t.scientific_name);
        TK_ASSIGN(auto pairs, taxon_map_points(conn, t.id));
        // Chosen regions alone are enough for a map, so a taxon without points is skipped only
        // when no region was named.
        if (pairs.empty() && opts.regions.empty()) {
            result.skipped.push_back(fmt::format("{}: belum ada okurensi berkoordinat", t.scientific_name));
            continue;
        }
        std::vector<LonLat> points;
        points.reserve(pairs.size());
        for (auto [lon, lat] : pairs) points.push_back({lon, lat});

        const auto out = project.path / "cache" / fmt::format("peta-persebaran-{}.png", slugify(t.scientific_name));
        auto drawn = distribution_map_render(t.scientific_name, points, opts, out);
        // Clears whatever a failed render may have left in the cache; the error code keeps a
        // failed removal from throwing.
        if (!drawn) {
            std::error_code ec;
            std::filesystem::remove(out, ec);
            result.skipped.push_back(fmt::format("{}: {}", t.scientific_name, drawn.error().text()));
            continue;
        }
        // Only now that the new picture exists is the old one let go.
        if (opts.replace) TK_TRY(earlier_maps_detach(project, t.id));

        // Comes after the detaching, so the new map cannot be among the items dropped there.
        auto imported = media_file_import(conn, project.path, out, category);
        std::error_code ec;
        std::filesystem::remove(out, ec);
        if (!imported) return fail(imported.error());
        TK_TRY(distribution_map_media_set(conn, imported->id, caption_of(t, opts, *drawn)));
        TK_TRY(media_link_add(conn, imported->id, t.id, std::nullopt, std::nullopt));
        ++result.made;
    }
    return result;
}

}  // namespace tk
