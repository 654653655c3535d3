/*
 * Builds a map picture per taxon from online tiles: a base map with GBIF's density hexagons laid
 * over it. The extent, given by the caller or taken from the preferences, is turned once into a
 * plan of zoom, tile range and crop rectangle that the run's taxa share. A taxon needs a GBIF key
 * and a non-zero record count before its tiles are fetched; they are then composited on a canvas,
 * cropped, credited, written to the cache folder and imported into the media library.
 */
#include "occurrences/gbif_density_map.h"

#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "lib/atomic_write.h"
#include "image/image_codec.h"
#include "lib/id_list.h"
#include "media/media_import.h"
#include "names/scientific_name.h"
#include "repo/map_media_rows.h"
#include "repo/media_link_rows.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "services/gbif_worms.h"
#include "services/online_photos.h"
#include "services/http_client.h"
#include "services/service_hosts.h"
#include "services/ws_cache.h"

#ifndef TK_GBIF_TILE_HOST
// A build can define another host beforehand. Tile paths starting with a slash are appended to it,
// so it carries no trailing one.
#define TK_GBIF_TILE_HOST "https://tile.gbif.org"
#endif

namespace tk {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kCredit = "© GBIF · OpenMapTiles · OpenStreetMap";
constexpr uint64_t kCountCacheDays = 7;

// The order is west, south, east, north in degrees; the index uses below rely on it.
constexpr MapExtent kIndonesia{94, -11.5, 141.5, 6.5};
constexpr MapExtent kWorld{-180, -60, 180, 75};

// Pixels east of longitude -180 on a world n tiles wide. Longitudes above 180 run on past the last
// tile instead of wrapping.
double px_x(double lon, double n) { return (lon + 180) / 360 * n * kTilePx; }
// Web Mercator: y grows southward and the equator falls at half the height. Just past a pole the
// logarithm's argument turns negative and the result is NaN, which gbif_tile_plan rejects.
double px_y(double lat, double n) {
    const double phi = lat * kPi / 180;
    return (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / kPi) / 2 * n * kTilePx;
}

uint32_t whole(double v) { return v > 0 && std::isfinite(v) ? uint32_t(std::min(v, 4.0e9)) : 0; }

// GBIF's count of the taxon's records with coordinates; 0 when the service
// cannot say.
int64_t gbif_record_count(db::Connection& conn, const std::string& key) {
    // With limit=0 the service answers the total without sending any records.
    const auto url =
        fmt::format("{}/v1/occurrence/search?taxonKey={}&hasCoordinate=true&limit=0", kGbifApi, query_param_encode(key));
    auto answer = ws_cache_get(&conn, url, kCountCacheDays);
    if (!answer || !answer->is_object()) return 0;
    auto it = answer->find("count");
    if (it == answer->end() || !it->is_number_integer()) return 0;
    return it->get<int64_t>();
}

// Draws one tile onto the canvas; a tile that cannot be fetched or read
// leaves the cell as it is. Answers whether it was drawn.
bool tile_draw(RgbaImage& canvas, const std::string& url, int64_t x, int64_t y) {
    auto bytes = http_get_bytes(url);
    if (!bytes) return false;
    auto tile = image_decode(*bytes);
    if (!tile) return false;
    tile_composite(canvas, *tile, x, y);
    return true;
}

// The rectangle must lie inside src, since rows are copied unchecked; the clamps in gbif_tile_plan
// provide for that.
RgbaImage crop(const RgbaImage& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    RgbaImage out{w, h};
    for (uint32_t row = 0; row < h; ++row)
        std::copy_n(src.at(x, y + row), size_t(w) * 4, out.at(0, row));
    return out;
}

}  // namespace

// A setting other than "world" or "custom" falls back to Indonesia. A custom extent is passed on
// unchecked here and is tested in gbif_tile_plan.
MapExtent map_extent_from_prefs(const Prefs& prefs) {
    if (prefs.mapExtent == "world") return kWorld;
    if (prefs.mapExtent == "custom") return prefs.mapCustom;
    return kIndonesia;
}

// NaN fails these comparisons, so it counts as invalid. A box across the 180° meridian passes when
// its east edge is written beyond 180, such as 170 to 190.
bool map_extent_valid(const MapExtent& e) { return e[0] < e[2] && e[1] < e[3]; }

// Each zoom level doubles the width in pixels, so this finds the smallest zoom at which the extent
// is at least 1000 pixels wide. Extents too narrow for that even at 7 get 8.
int gbif_map_zoom(const MapExtent& e) {
    for (int z = 1; z <= 7; ++z) {
        const double n = std::ldexp(1.0, z);
        if (px_x(e[2], n) - px_x(e[0], n) >= 1000) return z;
    }
    return 8;
}

Result<TilePlan> gbif_tile_plan(const MapExtent& e) {
    if (!map_extent_valid(e)) return fail(kExtentInvalid);
    TilePlan p;
    p.zoom = gbif_map_zoom(e);
    const double n = std::ldexp(1.0, p.zoom);
    const double pw = px_x(e[0], n), pe = px_x(e[2], n), yn = px_y(e[3], n), ys = px_y(e[1], n);
    if (!std::isfinite(pw) || !std::isfinite(pe) || !std::isfinite(yn) || !std::isfinite(ys)) return fail(kExtentInvalid);
    // At zoom 5, longitude 94 lies 274 / 360 * 32 = 24.36 tiles in, so x0 is 24 and the crop
    // starts 0.36 of a tile into the canvas; longitude 141.5 lies at 28.58, so x1 is 28.
    p.x0 = int64_t(std::floor(pw / kTilePx));
    p.x1 = int64_t(std::floor(pe / kTilePx));
    p.y0 = int64_t(std::floor(yn / kTilePx));
    p.y1 = int64_t(std::floor(ys / kTilePx));
    // Computed in doubles: an extent far beyond the poles must not overflow.
    if (double(p.columns()) * double(p.rows()) > kGbifMaxTiles) return fail(kExtentTooLarge);
    const double cw_canvas = double(p.columns()) * kTilePx, ch_canvas = double(p.rows()) * kTilePx;
    const uint32_t cx = whole(std::max(pw - double(p.x0) * kTilePx, 0.0));
    const uint32_t cy = whole(std::max(yn - double(p.y0) * kTilePx, 0.0));
    const uint32_t cw = whole(pe - pw), ch = whole(ys - yn);
    const uint32_t W = uint32_t(cw_canvas), H = uint32_t(ch_canvas);
    // Each offset is clamped to the canvas before it is subtracted from the size; otherwise the
    // unsigned difference could wrap round to a huge width or height.
    p.crop_x = std::min(cx, W);
    p.crop_w = std::min(cw, W - p.crop_x);
    p.crop_y = std::min(cy, H);
    p.crop_h = std::min(ch, H - p.crop_y);
    return p;
}

// Pixels falling outside the canvas are skipped, so the offsets may be negative or the tile may
// overhang. Fully transparent pixels leave the canvas alone and opaque ones replace it.
void tile_composite(RgbaImage& canvas, const RgbaImage& tile, int64_t ox, int64_t oy) {
    for (uint32_t ty = 0; ty < tile.height; ++ty) {
        const int64_t cy = oy + ty;
        if (cy < 0 || cy >= int64_t(canvas.height)) continue;
        for (uint32_t tx = 0; tx < tile.width; ++tx) {
            const int64_t cx = ox + tx;
            if (cx < 0 || cx >= int64_t(canvas.width)) continue;
            const uint8_t* s = tile.at(tx, ty);
            uint8_t* d = canvas.at(uint32_t(cx), uint32_t(cy));
            if (s[3] == 0) continue;
            if (s[3] == 255) {
                std::copy_n(s, 4, d);
                continue;
            }
            // Source-over blending with straight alpha. A black pixel of alpha 128 over an opaque
            // canvas value of 235 gives 235 * 127 / 255 = 117.04, stored as 117. The canvas alpha
            // is read before the loop and written after it, so all three channels use the same old
            // value.
            const double as = s[3] / 255.0, ad = d[3] / 255.0;
            const double a = as + ad - as * ad;
            if (a <= 0) continue;
            for (int c = 0; c < 3; ++c) {
                const double v = (s[c] / 255.0 * as + d[c] / 255.0 * ad * (1 - as)) / a;
                d[c] = uint8_t(std::min(v * 255.0, 255.0));
            }
            d[3] = uint8_t(std::min(a * 255.0, 255.0));
        }
    }
}

Result<MapJobResult> gbif_maps_make(OpenProject& project, const std::vector<int64_t>& requested,
                                    const std::optional<MapExtent>& extent, JobCtx& ctx) {
    const std::vector<int64_t> taxon_ids = ids_distinct(requested);
    db::Connection& conn = project.connection;
    const MapExtent chosen = extent ? *extent : map_extent_from_prefs(prefs_load());
    TK_ASSIGN(int64_t category, map_category_ensure(conn));

    MapJobResult result;
    std::optional<TilePlan> planned;  // made when the first taxon needs it
    const uint64_t n = taxon_ids.size();
    for (uint64_t i = 0; i < n; ++i) {
        TK_TRY(job_checkpoint(ctx));
        TK_ASSIGN(Taxon t, taxon_load(conn, taxon_ids[i]));
        job_progress(ctx, i, n, t.scientific_name);

        TK_ASSIGN(auto found, gbif_taxon_key(conn, t));
        if (!found) {
            result.skipped.push_back(fmt::format("{}: tidak ditemukan di GBIF", t.scientific_name));
            continue;
        }
        const int64_t count = gbif_record_count(conn, t.gbif_key);
        if (count == 0) {
            result.skipped.push_back(fmt::format("{}: belum ada data okurensi bertitik", t.scientific_name));
            continue;
        }
        const auto out = project.path / "cache" / fmt::format("peta-{}.png", slugify(t.scientific_name));
        // An unusable extent ends the run here, but only once a taxon with records is reached;
        // skipped taxa never get this far.
        if (!planned) {
            TK_ASSIGN(TilePlan made, gbif_tile_plan(chosen));
            planned = made;
        }
        const TilePlan& plan = *planned;

        const int64_t tiles_n = int64_t(1) << plan.zoom;
        // This opaque background stays visible wherever a tile could not be drawn. One drawn tile
        // of either layer is enough for the map to be kept.
        RgbaImage canvas(uint32_t(plan.columns() * kTilePx), uint32_t(plan.rows() * kTilePx), 235, 240, 238, 255);
        int drawn = 0;
        const std::string key = url_path_segment(t.gbif_key);
        for (int64_t y = plan.y0; y <= plan.y1; ++y)
            for (int64_t x = plan.x0; x <= plan.x1; ++x) {
                // Wraps columns round the world, while the canvas position keeps the unwrapped x.
                // With 4 tiles across, x = 4 becomes column 0 and x = -1 becomes 3; the second
                // addition is needed because % keeps the negative sign.
                const int64_t col = ((x % tiles_n) + tiles_n) % tiles_n;
                const int64_t at_x = (x - plan.x0) * kTilePx, at_y = (y - plan.y0) * kTilePx;
                drawn += tile_draw(canvas,
                                   fmt::format("{}/3857/omt/{}/{}/{}@1x.png?style=gbif-natural", TK_GBIF_TILE_HOST,
                                               plan.zoom, col, y),
                                   at_x, at_y);
                // The density tile goes on after the base tile of the same cell; in the other
                // order, opaque base pixels would cover the hexagons.
                drawn += tile_draw(canvas,
                                   fmt::format("{}/v2/map/occurrence/density/{}/{}/{}@1x.png?taxonKey={}&bin=hex"
                                               "&hexPerTile=70&style=classic.poly",
                                               kGbifApi, plan.zoom, col, y, key),
                                   at_x, at_y);
            }
        // A picture of the background colour alone is no map: GBIF was not
        // reachable, so nothing is stored and the user is told.
        if (drawn == 0) {
            result.skipped.push_back(
                fmt::format("{}: ubin peta GBIF tidak dapat diunduh, peta tidak dibuat", t.scientific_name));
            continue;
        }
        RgbaImage map = crop(canvas, plan.crop_x, plan.crop_y, plan.crop_w, plan.crop_h);
        // The credit is drawn after cropping, so it is placed on the final picture and not on a
        // margin that gets cut away.
        if (map.width > 0 && map.height > 0) watermark_draw(map, kCredit);
        TK_ASSIGN(std::string png, png_encode(map));
        TK_TRY(file_write(out, png, WriteMode::durable, 0644));

        auto imported = media_file_import(conn, project.path, out, category);
        std::error_code ec;
        // Runs before the import result is checked, so a failed import leaves no picture in the
        // cache either.
        std::filesystem::remove(out, ec);
        if (!imported) return fail(imported.error());
        TK_TRY(gbif_map_media_set(conn, imported->id,
                                  fmt::format("Peta sebaran {} ({} catatan okurensi GBIF)", t.scientific_name, count),
                                  fmt::format("{}/species/{}", kGbifWeb, key)));
        TK_TRY(media_link_add(conn, imported->id, t.id, std::nullopt, std::nullopt));
        ++result.made;
    }
    return result;
}

}  // namespace tk
