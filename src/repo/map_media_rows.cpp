/*
 * Updates the credits of stored map images and manages their links to taxa. The marker written
 * into the notes of a distribution map is what taxon_auto_maps later searches for, so writer and
 * search must use the same constant. Replacing a map builds on that list: media_taxon_unlink
 * detaches one item and reports the links left, while the media row itself stays.
 */
#include "repo/map_media_rows.h"

namespace tk {

namespace {

constexpr const char* kDistributionCaptionSql =
    "UPDATE media SET caption=?2, creator='Tanakora', license='CC BY 4.0', source_url='', notes=?3 WHERE id=?1";
// Leaves the notes alone, so storing these credits does not mark a density map as an automatic
// one.
constexpr const char* kGbifCaptionSql =
    "UPDATE media SET caption=?2, creator='GBIF.org (peta kepadatan okurensi)', license='CC BY 4.0', "
    "source_url=?3 WHERE id=?1";
// DISTINCT because one item can be linked to the same taxon several times, for instance under two
// topics.
constexpr const char* kAutoMapsSql =
    "SELECT DISTINCT m.id FROM media m JOIN media_link l ON l.media_id = m.id WHERE l.taxon_id = ?1 AND m.notes = ?2";
constexpr const char* kUnlinkSql = "DELETE FROM media_link WHERE media_id = ?1 AND taxon_id = ?2";
constexpr const char* kLinksLeftSql = "SELECT COUNT(*) FROM media_link WHERE media_id = ?1";

}  // namespace

Status distribution_map_media_set(db::Connection& conn, int64_t media_id, std::string_view caption) {
    TK_ASSIGN(auto st, conn.prepare(kDistributionCaptionSql));
    st.bind(1, media_id).bind(2, caption).bind(3, kAutoMapMarker);
    return st.run();
}

Status gbif_map_media_set(db::Connection& conn, int64_t media_id, std::string_view caption,
                          std::string_view source_url) {
    TK_ASSIGN(auto st, conn.prepare(kGbifCaptionSql));
    st.bind(1, media_id).bind(2, caption).bind(3, source_url);
    return st.run();
}

Result<std::vector<int64_t>> taxon_auto_maps(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare(kAutoMapsSql));
    st.bind(1, taxon_id).bind(2, kAutoMapMarker);
    return st.collect([](const db::Stmt& row) { return row.int64(0); });
}

Result<int64_t> media_taxon_unlink(db::Connection& conn, int64_t media_id, int64_t taxon_id) {
    TK_ASSIGN(auto del, conn.prepare(kUnlinkSql));
    del.bind(1, media_id).bind(2, taxon_id);
    TK_TRY(del.run());
    // Counted after the delete and over all taxa, so 0 means that nothing links to the item any
    // more.
    TK_ASSIGN(auto left, conn.prepare(kLinksLeftSql));
    left.bind(1, media_id);
    TK_ASSIGN(bool row, left.step());
    if (!row) return int64_t{0};
    return left.int64(0);
}

}  // namespace tk
