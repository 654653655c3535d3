/*
 * Changes media and category rows and reports a change that found no row as a failure where the
 * caller named a single target. Moving items to a category and bulk editing run in a transaction
 * of their own, so a failure halfway leaves through the early return before the commit. The other
 * writes open none. Files on disk are not touched: deleting a row hands back its path, and
 * media_path_users then tells whether another row still names that file.
 */
#include "repo/media_writes.h"

#include <fmt/format.h>

#include "db/change_log.h"
#include "lib/id_list.h"
#include "lib/unicode.h"
#include "repo/media_targets.h"

namespace tk {

namespace {

constexpr const char* kInsertSql =
    "INSERT INTO media(category_id, file_path, original_name, media_type, mime, sha256, size_bytes, width, height, "
    "creator, rights_holder, taken_at, latitude, longitude) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13, ?14)";

// Covers the descriptive columns only. The path, original name, type, hash and dimensions set by
// the insert stay as they are, whatever the record passed in holds.
constexpr const char* kUpdateSql =
    "UPDATE media SET category_id=?2, caption=?3, creator=?4, license=?5, rights_holder=?6, source_url=?7, taken_at=?8,\n"
    "latitude=?9, longitude=?10, notes=?11, watermark=?12, needs_review=?13, excluded=?14 WHERE id=?1";

constexpr const char* kCategoryRenameSql = "UPDATE media_category SET name=?2 WHERE id=?1";
constexpr const char* kCategoryInsertSql = "INSERT INTO media_category(name) VALUES(?1)";
constexpr const char* kCategoryByNameSql = "SELECT id FROM media_category WHERE name = ?1";
constexpr const char* kCategoryClearSql = "UPDATE media SET category_id = NULL WHERE category_id = ?1";
constexpr const char* kCategoryDeleteSql = "DELETE FROM media_category WHERE id=?1";
constexpr const char* kSetCategorySql = "UPDATE media SET category_id=?2 WHERE id=?1";
constexpr const char* kCategoryExistsSql = "SELECT 1 FROM media_category WHERE id=?1";
constexpr const char* kPathOfSql = "SELECT file_path FROM media WHERE id=?1";
constexpr const char* kDeleteSql = "DELETE FROM media WHERE id=?1";
constexpr const char* kPathUsersSql = "SELECT COUNT(*) FROM media WHERE file_path=?1";

}  // namespace

// The numbers bound here follow the column list of kInsertSql; a new column has to be added in
// both places at the same position. The id is read straight after the insert, since another insert
// on this connection would replace it.
Result<int64_t> media_row_insert(db::Connection& conn, const MediaNewRow& r) {
    TK_ASSIGN(auto st, conn.prepare_cached(kInsertSql));
    st.bind(1, r.category_id)
        .bind(2, r.file_path)
        .bind(3, r.original_name)
        .bind(4, r.media_type)
        .bind(5, r.mime)
        .bind(6, r.sha256)
        .bind(7, r.size_bytes)
        .bind(8, r.width)
        .bind(9, r.height)
        .bind(10, r.creator)
        .bind(11, r.rights_holder)
        .bind(12, r.taken_at)
        .bind(13, r.latitude)
        .bind(14, r.longitude);
    TK_TRY(st.run());
    return conn.last_insert_id();
}

// Writes every column of kUpdateSql from the record, so start from a loaded one: a field left at
// its default overwrites the stored value.
Status media_row_update(db::Connection& conn, const Media& m) {
    TK_ASSIGN(auto st, conn.prepare(kUpdateSql));
    st.bind(1, m.id)
        .bind(2, m.category_id)
        .bind(3, m.caption)
        .bind(4, m.creator)
        .bind(5, m.license)
        .bind(6, m.rights_holder)
        .bind(7, m.source_url)
        .bind(8, m.taken_at)
        .bind(9, m.latitude)
        .bind(10, m.longitude)
        .bind(11, m.notes)
        .bind(12, m.watermark)
        .bind(13, m.needs_review)
        .bind(14, m.excluded);
    TK_TRY(st.run());
    // SQLite counts the rows matched, even if the new values equal the old, so 0 means that the id
    // does not exist.
    if (conn.changes() == 0) return fail("Media tidak ditemukan");
    return {};
}

Result<int64_t> media_category_ensure(db::Connection& conn, std::string_view name) {
    TK_ASSIGN(auto st, conn.prepare(kCategoryByNameSql));
    st.bind(1, name);
    TK_ASSIGN(bool found, st.step());
    if (found) return st.int64(0);
    // Id 0 asks media_category_store for a new category.
    return media_category_store(conn, 0, name);
}

// Id 0 inserts, any other id renames that category and is returned unchanged. The name is trimmed
// before the test for empty, so "  " is refused and " Burung " is stored as "Burung".
Result<int64_t> media_category_store(db::Connection& conn, int64_t id, std::string_view name) {
    std::string trimmed = utf8_trim(name);
    if (trimmed.empty()) return fail("Nama kategori wajib diisi");
    if (id != 0) {
        TK_ASSIGN(auto st, conn.prepare(kCategoryRenameSql));
        st.bind(1, id).bind(2, trimmed);
        TK_TRY(st.run());
        if (conn.changes() == 0) return fail("Kategori media tidak ditemukan");
        return id;
    }
    TK_ASSIGN(auto st, conn.prepare(kCategoryInsertSql));
    st.bind(1, trimmed);
    TK_TRY(st.run());
    return conn.last_insert_id();
}

Status media_category_delete(db::Connection& conn, int64_t id) {
    {
        // Items are released first, because no foreign key does it: they would otherwise keep the
        // id of a category that is gone. They stay in the library without a category.
        TK_ASSIGN(auto st, conn.prepare(kCategoryClearSql));
        st.bind(1, id);
        TK_TRY(st.run());
    }
    TK_ASSIGN(auto st, conn.prepare(kCategoryDeleteSql));
    st.bind(1, id);
    TK_TRY(st.run());
    if (conn.changes() == 0) return fail("Kategori media tidak ditemukan");
    return {};
}

// An absent id means no category and passes without a query.
Status media_category_check(db::Connection& conn, std::optional<int64_t> category_id) {
    if (!category_id) return {};
    TK_ASSIGN(auto known, conn.prepare_cached(kCategoryExistsSql));
    known.bind(1, *category_id);
    TK_ASSIGN(bool row, known.step());
    if (!row) return fail(fmt::format("Kategori media {} tidak ditemukan", *category_id));
    return {};
}

Status media_set_category(db::Connection& conn, const std::vector<int64_t>& ids, std::optional<int64_t> category_id) {
    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    // The column has no foreign key: an id no category has would be stored
    // and the items would vanish from every category's list.
    TK_TRY(media_category_check(conn, category_id));
    TK_ASSIGN(auto st, conn.prepare(kSetCategorySql));
    // A repeated id is written once.
    for (int64_t id : ids_distinct(ids)) {
        // SQLite refuses new bindings on a statement that has run and was not reset, so each round
        // resets before it binds.
        TK_TRY(st.reset());
        st.bind(1, id).bind(2, category_id);
        TK_TRY(st.run());
        // One unknown id fails the whole call; returning before the commit leaves the earlier
        // items in their old category too.
        if (conn.changes() == 0) return fail(fmt::format("Media {} tidak ditemukan; kategori tidak diubah", id));
    }
    return tx.commit();
}

Result<int64_t> media_update_bulk_rows(db::Connection& conn, const std::vector<int64_t>& ids,
                                       const std::vector<MediaBulkAssignment>& assignments) {
    // Nothing to do is a success with 0, without a transaction or a log entry. Without this test
    // an empty assignment list would produce an UPDATE with nothing after SET.
    if (ids.empty() || assignments.empty()) return int64_t{0};
    std::string sets;
    for (const auto& a : assignments) {
        if (!sets.empty()) sets += ", ";
        sets += fmt::format("{}=?", a.column);
    }
    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    TK_ASSIGN(auto st, conn.prepare(fmt::format("UPDATE media SET {} WHERE id=?", sets)));
    int64_t total = 0;
    for (int64_t id : ids) {
        TK_TRY(st.reset());
        // Plain ? parameters are numbered from 1, left to right. With two assignments the values
        // take 1 and 2 and the id takes 3, so i must end one past the last assignment.
        int i = 1;
        for (const auto& a : assignments) {
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    // A null value has its own type in the variant and is bound as an empty
                    // optional.
                    if constexpr (std::is_same_v<V, std::nullptr_t>)
                        st.bind(i, std::nullopt);
                    else
                        st.bind(i, v);
                },
                a.value);
            ++i;
        }
        st.bind(i, id);
        TK_TRY(st.run());
        // Unlike media_set_category, an id without a row is no failure here; it just adds 0 to the
        // total.
        total += conn.changes();
    }
    // Logged before the commit, so the edit and its entry are stored together or not at all.
    TK_TRY(change_log_add(conn, log_action::kBulkEdit, log_entity::kMedia, std::nullopt, fmt::format("{} media", total)));
    TK_TRY(tx.commit());
    return total;
}

Result<std::optional<std::string>> media_row_delete(db::Connection& conn, int64_t id) {
    std::string path;
    {
        // The path has to be read before the row goes, as nothing could be read afterwards. An
        // unknown id gives an empty optional and not an error.
        TK_ASSIGN(auto st, conn.prepare_cached(kPathOfSql));
        st.bind(1, id);
        TK_ASSIGN(bool row, st.step());
        if (!row) return std::optional<std::string>{};
        TK_ASSIGN(path, st.text(0));
    }
    TK_ASSIGN(auto st, conn.prepare_cached(kDeleteSql));
    st.bind(1, id);
    TK_TRY(st.run());
    return std::optional<std::string>{std::move(path)};
}

// Several rows may name one file. Asked after media_row_delete, 0 means that no row names the path
// any more.
Result<int64_t> media_path_users(db::Connection& conn, std::string_view file_path) {
    TK_ASSIGN(auto st, conn.prepare_cached(kPathUsersSql));
    st.bind(1, file_path);
    TK_ASSIGN(bool row, st.step());
    if (!row) return int64_t{0};
    return st.int64(0);
}

}  // namespace tk
