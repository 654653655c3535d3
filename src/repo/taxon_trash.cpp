/*
 * Moves taxa to the trash and back by setting or clearing deleted_at, and deletes the trashed ones
 * for good. The search index follows the mark: trashing removes a taxon's search row, restoring
 * has it rebuilt. Each change runs in one transaction, and the trash, restore and purge calls
 * write their change log entry inside it, so data and log succeed or fail together. The review and
 * excluded flags are set here too, without a log entry.
 */
#include "repo/taxon_trash.h"

#include <fmt/format.h>

#include "db/change_log.h"
#include "lib/id_list.h"

namespace tk {

namespace {

// The deleted_at test keeps the first trashing time when a taxon is trashed again, and makes the
// change count 0, which taxa_trash relies on to skip it.
constexpr const char* kTrash = "UPDATE taxon SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL";
constexpr const char* kIndexDrop = "DELETE FROM search_index WHERE rowid = ?1";
constexpr const char* kUntrash = "UPDATE taxon SET deleted_at = NULL WHERE id = ?1 AND deleted_at IS NOT NULL";
constexpr const char* kInTrash = "SELECT deleted_at IS NOT NULL FROM taxon WHERE id = ?1";
// The limit applies to this list alone; trash_purge deletes every trashed taxon, listed or not.
constexpr const char* kTrashList =
    "SELECT id, scientific_name, deleted_at FROM taxon WHERE deleted_at IS NOT NULL "
    "ORDER BY deleted_at DESC LIMIT 1000";
// Makes the children of trashed taxa roots, so that no live taxon is left pointing at a deleted
// parent.
constexpr const char* kOrphanChildren =
    "UPDATE taxon SET parent_id = NULL WHERE parent_id IN (SELECT id FROM taxon WHERE deleted_at IS NOT NULL)";
// content_history has no foreign key to taxon, so the versions would outlive
// the row and reappear under the next taxon that SQLite gives the same id.
constexpr const char* kHistoryPurge =
    "DELETE FROM content_history WHERE taxon_id IN (SELECT id FROM taxon WHERE deleted_at IS NOT NULL)";
constexpr const char* kPurge = "DELETE FROM taxon WHERE deleted_at IS NOT NULL";

// The flag names the interface sends and the only columns they may reach.
const char* flag_column(const std::string& flag) {
    // The result is put into the statement text, so only these constants may come back, not the
    // caller's string.
    if (flag == "review") return "needs_review";
    if (flag == "excluded") return "excluded";
    return nullptr;
}

}  // namespace

OrderedJson trash_entry_to_json(const TrashEntry& e) { return record_to_json(e); }

Result<bool> taxon_in_trash(db::Connection& conn, int64_t id) {
    TK_ASSIGN(auto st, conn.prepare_cached(kInTrash));
    st.bind(1, id);
    TK_ASSIGN(auto rows, st.collect([](const db::Stmt& s) { return s.boolean(0); }));
    // An id with no row answers false, the same as a live taxon.
    return !rows.empty() && rows.front();
}

Result<int64_t> taxa_trash(db::Connection& conn, const std::vector<int64_t>& ids) {
    int64_t count = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        TK_ASSIGN(auto mark, conn.prepare(kTrash));
        TK_ASSIGN(auto drop, conn.prepare(kIndexDrop));
        for (int64_t id : ids_distinct(ids)) {
            TK_TRY(mark.bind(1, id).run());
            // Read at once, because the next statement that changes rows replaces the count. For
            // ids 4, 4, 9 with 9 already in the trash, only 4 is counted and loses its search row.
            const int64_t moved = conn.changes();
            TK_TRY(mark.reset());
            if (moved == 0) continue;
            count += moved;
            TK_TRY(drop.bind(1, id).run());
            TK_TRY(drop.reset());
        }
        // Written even when nothing moved, with a count of 0.
        TK_TRY(change_log_add(conn, log_action::kDelete, log_entity::kTaxon, std::nullopt,
                       fmt::format("{} entitas dipindah ke Sampah", count)));
        return {};
    }));
    return count;
}

Result<int64_t> taxa_untrash(db::Connection& conn, const std::vector<int64_t>& ids) {
    int64_t count = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        TK_ASSIGN(auto clear, conn.prepare(kUntrash));
        // Only a taxon that comes back needs its search row again; an id of
        // a live taxon or of none costs one lookup.
        for (int64_t id : ids_distinct(ids)) {
            TK_TRY(clear.bind(1, id).run());
            const int64_t restored = conn.changes();
            TK_TRY(clear.reset());
            if (restored == 0) continue;
            count += restored;
            // Runs after the mark is cleared, so the refresh meets the taxon as a live one.
            TK_TRY(search_index_refresh(conn, id));
        }
        TK_TRY(change_log_add(conn, log_action::kRestore, log_entity::kTaxon, std::nullopt,
                       fmt::format("{} entitas dipulihkan", count)));
        return {};
    }));
    return count;
}

Result<std::vector<TrashEntry>> trash_list_load(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kTrashList));
    return st.collect([&](const db::Stmt& q) -> Result<TrashEntry> {
        TrashEntry e;
        TK_ASSIGN(e.id, q.int64(0));
        TK_ASSIGN(e.name, q.text(1));
        TK_ASSIGN(e.deleted_at, q.text(2));
        return e;
    });
}

Result<int64_t> trash_purge(db::Connection& conn) {
    int64_t count = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        // Both steps find their rows through the trashed taxa, so they must come before the purge
        // removes those.
        TK_TRY(conn.exec(kOrphanChildren));
        TK_TRY(conn.exec(kHistoryPurge));
        TK_ASSIGN(auto purge, conn.prepare(kPurge));
        TK_TRY(purge.run());
        // Taken before the log entry is added, as that insert would replace the count.
        count = conn.changes();
        TK_TRY(change_log_add(conn, log_action::kDeletePermanent, log_entity::kTaxon, std::nullopt,
                       fmt::format("{} entitas dihapus permanen", count)));
        return {};
    }));
    return count;
}

Status taxa_flag_set(db::Connection& conn, const std::vector<int64_t>& ids, const std::string& flag, bool value) {
    const char* column = flag_column(flag);
    if (!column) return fail("Penanda tidak dikenal");
    const std::string sql =
        fmt::format("UPDATE taxon SET {} = ?2, updated_at = datetime('now') WHERE id = ?1", column);
    return db::with_transaction(conn, [&]() -> Status {
        TK_ASSIGN(auto st, conn.prepare(sql));
        for (int64_t id : ids_distinct(ids)) {
            TK_TRY(st.bind(1, id).bind(2, value).run());
            // SQLite counts a matched row as changed even if the value stays the same, so 0 means
            // that no taxon has the id. One such id fails the whole call, and the flags set before
            // it are not kept.
            if (conn.changes() == 0) return fail(fmt::format("Entitas {} tidak ditemukan; penanda tidak diubah", id));
            TK_TRY(st.reset());
        }
        return {};
    });
}

}  // namespace tk
