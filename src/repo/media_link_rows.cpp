/*
 * Writes and reads link rows as small steps, each a prepared statement whose failure returns to
 * the caller at once through the TK_ macros. Adding runs in a fixed sequence: check that both ends
 * exist, look for the same link, then insert. The statements that change an existing link need
 * only its id, because their SQL reads the group from the link's own row. Reordering opens a
 * transaction; adding, deleting and updating do not, so a caller wanting several of them to
 * succeed or fail together has to open one.
 */
#include "repo/media_link_rows.h"

#include <fmt/format.h>

#include "names/rank_sets.h"
#include "repo/media_targets.h"

namespace tk {

namespace {

// IS instead of = because absent ids are null: with = a comparison against null is never true, the
// existing link would not be found and a second copy would be inserted.
constexpr const char* kFindSql =
    "SELECT id FROM media_link WHERE media_id=?1 AND taxon_id IS ?2 AND topic_id IS ?3 AND term_id IS ?4";

// Sort order and primary flag come from the rows as they are before the
// insert, inside the one statement.
constexpr const char* kInsertSql =
    "INSERT INTO media_link(media_id, taxon_id, topic_id, term_id, sort_order, is_primary) VALUES(?1, ?2, ?3, ?4, "
    "(SELECT COALESCE(MAX(sort_order) + 1, 0) FROM media_link WHERE taxon_id IS ?2 AND topic_id IS ?3 AND term_id IS "
    "?4), "
    "CASE WHEN ?2 IS NOT NULL AND ?3 IS NULL AND NOT EXISTS (SELECT 1 FROM media_link WHERE taxon_id IS ?2 AND "
    "topic_id IS NULL AND term_id IS ?4) THEN 1 ELSE 0 END)";

constexpr const char* kDeleteSql = "DELETE FROM media_link WHERE id=?1";
constexpr const char* kExistsSql = "SELECT 1 FROM media_link WHERE id=?1";
constexpr const char* kLinkNotFound = "Tautan media tidak ditemukan";

// The row k is the link itself, looked up only for its group. Since id<>?1 skips it, its own flag
// is left to kUpdateSql.
constexpr const char* kClearOthersSql =
    "UPDATE media_link SET is_primary=0 WHERE id<>?1 AND EXISTS (SELECT 1 FROM media_link k WHERE k.id=?1 AND "
    "media_link.taxon_id IS k.taxon_id AND media_link.topic_id IS k.topic_id AND media_link.term_id IS k.term_id)";

// The minimum is taken over the whole group, the link included. In a group ordered 0, 1, 2 the
// moved link gets -1 and the next one moved gets -2, so negative orders are normal until a reorder
// numbers the group from 0 again.
constexpr const char* kToFrontSql =
    "UPDATE media_link SET sort_order=(SELECT COALESCE(MIN(g.sort_order), 0) - 1 FROM media_link g, media_link k "
    "WHERE k.id=?1 AND g.taxon_id IS k.taxon_id AND g.topic_id IS k.topic_id AND g.term_id IS k.term_id) WHERE id=?1";

constexpr const char* kUpdateSql = "UPDATE media_link SET caption_override=?2, is_primary=?3 WHERE id=?1";
constexpr const char* kReorderSql = "UPDATE media_link SET sort_order=?2, is_primary=?3 WHERE id=?1";

const std::string kCandidatesSql =
    "SELECT id, scientific_name FROM taxon WHERE deleted_at IS NULL AND " + rank_in_sql("rank");
constexpr const char* kUnlinkedSql =
    "SELECT id, lower(replace(replace(original_name,'_',' '),'-',' ') || ' ' || caption) FROM media m "
    "WHERE NOT EXISTS (SELECT 1 FROM media_link l WHERE l.media_id = m.id)";

// Each end of a link, and what its absence reads as; the engine would only
// say that some key was missing.
struct LinkEnd {
    const char* sql;
    const char* missing;  // "{}": the id
};
constexpr LinkEnd kMediaEnd{"SELECT 1 FROM media WHERE id=?1", "Media {} tidak ditemukan"};
constexpr LinkEnd kTaxonEnd{"SELECT 1 FROM taxon WHERE id=?1", "Entitas {} tidak ditemukan"};
constexpr LinkEnd kTopicEnd{"SELECT 1 FROM topic WHERE id=?1", "Topik {} tidak ditemukan"};
constexpr LinkEnd kTermEnd{"SELECT 1 FROM glossary_term WHERE id=?1", "Istilah glosarium {} tidak ditemukan"};

// An absent id passes without a query. The sentence comes from the table above at run time, so
// fmt::runtime is needed in place of a compile-time format string.
Status link_end_check(db::Connection& conn, const LinkEnd& end, std::optional<int64_t> id) {
    if (!id) return {};
    TK_ASSIGN(auto st, conn.prepare_cached(end.sql));
    st.bind(1, *id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return fail(fmt::format(fmt::runtime(end.missing), *id));
    return {};
}

}  // namespace

Status media_link_target_check(db::Connection& conn, std::optional<int64_t> taxon_id, std::optional<int64_t> topic_id,
                               std::optional<int64_t> term_id) {
    TK_TRY(link_end_check(conn, kTaxonEnd, taxon_id));
    TK_TRY(link_end_check(conn, kTopicEnd, topic_id));
    return link_end_check(conn, kTermEnd, term_id);
}

Result<int64_t> media_link_add(db::Connection& conn, int64_t media_id, std::optional<int64_t> taxon_id,
                               std::optional<int64_t> topic_id, std::optional<int64_t> term_id) {
    TK_TRY(link_end_check(conn, kMediaEnd, media_id));
    TK_TRY(media_link_target_check(conn, taxon_id, topic_id, term_id));
    {
        // Looked up before inserting, so that repeating a call returns the first link's id and
        // changes neither its order nor its flag.
        TK_ASSIGN(auto st, conn.prepare_cached(kFindSql));
        st.bind(1, media_id).bind(2, taxon_id).bind(3, topic_id).bind(4, term_id);
        TK_ASSIGN(bool row, st.step());
        if (row) return st.int64(0);
    }
    // Orders 0, 1 and 4 in the group give the new link 5; an empty group gives 0.
    TK_ASSIGN(auto st, conn.prepare_cached(kInsertSql));
    st.bind(1, media_id).bind(2, taxon_id).bind(3, topic_id).bind(4, term_id);
    TK_TRY(st.run());
    return conn.last_insert_id();
}

Status media_link_delete(db::Connection& conn, int64_t link_id) {
    TK_ASSIGN(auto st, conn.prepare(kDeleteSql));
    st.bind(1, link_id);
    TK_TRY(st.run());
    // Deleting an id without a row is no error to the engine; only the change count shows it.
    if (conn.changes() == 0) return fail(kLinkNotFound);
    return {};
}

Status media_link_update_row(db::Connection& conn, int64_t link_id, const std::optional<std::string>& caption,
                             bool is_primary) {
    {
        // The final update does not look at its change count, so this check is what reports an
        // unknown link.
        TK_ASSIGN(auto st, conn.prepare(kExistsSql));
        st.bind(1, link_id);
        TK_ASSIGN(bool row, st.step());
        if (!row) return fail(kLinkNotFound);
    }
    // The others are cleared before the flag is set below, so the group does not hold two primary
    // links in between. Taking the flag away, by contrast, moves nothing and promotes no other
    // link.
    if (is_primary) {
        {
            TK_ASSIGN(auto st, conn.prepare(kClearOthersSql));
            st.bind(1, link_id);
            TK_TRY(st.run());
        }
        TK_ASSIGN(auto st, conn.prepare(kToFrontSql));
        st.bind(1, link_id);
        TK_TRY(st.run());
    }
    // The caption is written on every call; to change only the flag, pass the current caption
    // again.
    TK_ASSIGN(auto st, conn.prepare(kUpdateSql));
    st.bind(1, link_id).bind(2, caption).bind(3, is_primary);
    return st.run();
}

// The ids [7, 3, 9] give link 7 order 0 and the primary flag, 3 order 1 and 9 order 2. Pass the
// whole group: a link left out keeps its old order and flag.
Status media_links_reorder(db::Connection& conn, const std::vector<int64_t>& link_ids) {
    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    TK_ASSIGN(auto st, conn.prepare(kReorderSql));
    for (size_t i = 0; i < link_ids.size(); ++i) {
        TK_TRY(st.reset());
        st.bind(1, link_ids[i]).bind(2, static_cast<int64_t>(i)).bind(3, i == 0);
        TK_TRY(st.run());
        if (conn.changes() == 0)
            return fail(fmt::format("Tautan media {} tidak ditemukan (mungkin sudah dihapus); urutan tidak diubah",
                                    link_ids[i]));
    }
    return tx.commit();
}

Result<std::vector<IdText>> auto_link_candidates(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kCandidatesSql));
    return rows_id_text_next(st);
}

Result<std::vector<IdText>> auto_link_unlinked_media(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kUnlinkedSql));
    return rows_id_text_next(st);
}

}  // namespace tk
