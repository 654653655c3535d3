// Three repairs of data left inconsistent by earlier versions: content
// history still pointing at deleted topics, taxa whose name an old name
// check cut down to the genus, and alternative names carrying HTML or
// duplicating each other.
//
// Each pass first asks a read-only question and does nothing, not even open
// a transaction, when the answer is no; a clean project pays three queries,
// each answered from a partial index holding only the rows it looks for.
// The name passes rewrite and delete names people typed, so before the first
// of them changes anything the database is copied into the project's backup
// folder. Whether a pass would change anything is learnt by running it in a
// transaction that is rolled back: a project whose old-name synonyms are all
// in order is read on every open, and must not gain a backup each time.
#include "db/repair.h"

#include "db/backup.h"
#include "lib/prefs.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/record_row.h"
#include "html/html_text.h"
#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "names/scientific_name.h"

namespace tk {

namespace {

// ---- pass 1: history of deleted topics -------------------------------------

constexpr const char* kOrphanHistoryCount =
    "SELECT count(*) FROM content_history h WHERE h.topic_id > 0 AND ("
    "NOT EXISTS (SELECT 1 FROM topic t WHERE t.id = h.topic_id) OR "
    "h.topic_id IN (SELECT entity_id FROM change_log WHERE action = 'hapus' AND entity = 'topik' "
    "AND entity_id IS NOT NULL))";
constexpr const char* kTopicDeletions =
    "SELECT entity_id, summary, at FROM change_log "
    "WHERE action = 'hapus' AND entity = 'topik' AND entity_id IS NOT NULL ORDER BY at, id";
constexpr const char* kHistoryBeforeCount =
    "SELECT count(*) FROM content_history WHERE topic_id = ?1 AND saved_at <= ?2";
constexpr const char* kDeletedTopicInsertAt = "INSERT INTO deleted_topic(title, deleted_at) VALUES(?1, ?2)";
constexpr const char* kHistoryBeforeMove =
    "UPDATE content_history SET topic_id = ?3 WHERE topic_id = ?1 AND saved_at <= ?2";
constexpr const char* kOrphanTopicIds =
    "SELECT DISTINCT topic_id FROM content_history h WHERE h.topic_id > 0 "
    "AND NOT EXISTS (SELECT 1 FROM topic t WHERE t.id = h.topic_id) ORDER BY topic_id";
constexpr const char* kDeletedTopicInsert = "INSERT INTO deleted_topic(title) VALUES(?1)";
constexpr const char* kHistoryMove = "UPDATE content_history SET topic_id = ?2 WHERE topic_id = ?1";

// ---- pass 2: names cut to the genus -----------------------------------------

// The old-name synonyms are few, and found through their own index; the
// taxa first would read every species row for its name on every open.
const std::string kGenusOnlyRows =
    "SELECT t.id, t.scientific_name, a.id, a.name, a.authorship "
    "FROM alt_name a CROSS JOIN taxon t ON t.id = a.taxon_id "
    "WHERE t.deleted_at IS NULL AND instr(trim(t.scientific_name), ' ') = 0 AND " +
    rank_in_sql("t.rank", kEpithetRanks) +
    " AND a.name_type = 'synonym' AND a.source LIKE '%(nama sebelumnya)' "
    "ORDER BY t.id ASC, a.id DESC";
constexpr const char* kTaxonNameRestore =
    "UPDATE taxon SET scientific_name = ?2, authorship = ?3, genus = ?4, specific_epithet = ?5, "
    "infraspecific_epithet = ?6, rank = ?7, name_check_status = '', name_check_source = '', "
    "updated_at = datetime('now') WHERE id = ?1";
constexpr const char* kAltNameDelete = "DELETE FROM alt_name WHERE id = ?1";

// ---- pass 3: alternative names ----------------------------------------------

// Trashed taxa included: their names come back with them.
constexpr const char* kDirtyAltNames =
    "SELECT a.id, a.taxon_id, a.name, a.authorship, a.name_type, COALESCE(t.scientific_name, '') "
    "FROM alt_name a LEFT JOIN taxon t ON t.id = a.taxon_id "
    "WHERE a.name LIKE '%<%' OR a.name LIKE '%&%' OR a.authorship LIKE '%<%' OR a.authorship LIKE '%&%' "
    "OR a.source LIKE '%(nama sebelumnya)' ORDER BY a.id";
constexpr const char* kAltNameTwinExists =
    "SELECT EXISTS(SELECT 1 FROM alt_name WHERE taxon_id = ?1 AND name_type = ?2 "
    "AND name = ?3 COLLATE NOCASE AND id <> ?4)";
constexpr const char* kAltNameUpdate = "UPDATE alt_name SET name = ?2, authorship = ?3 WHERE id = ?1";

// Number of rows changed by a pass; zero means it found nothing to do.
using PassBody = std::function<Result<int64_t>(db::Connection&)>;

struct Pass {
    const char* failure;
    const char* detect;  // a query whose first column is 0 when there is no work
    bool rewrites_names;
    PassBody body;
};

Result<int64_t> move_deleted_topic_history(db::Connection& conn) {
    struct Deletion {
        int64_t topic_id;
        std::string title;
        std::string at;
    };
    std::vector<Deletion> deletions;
    {
        TK_ASSIGN(auto st, conn.prepare(kTopicDeletions));
        TK_ASSIGN(
            deletions,
            st.collect(record_reader<Deletion>(row_columns(&Deletion::topic_id, &Deletion::title, &Deletion::at))));
    }
    int64_t moved = 0;
    // The time limit keeps history written after the deletion with the
    // topic that later took over the same id.
    for (const auto& d : deletions) {
        TK_ASSIGN(auto count_st, conn.prepare(kHistoryBeforeCount));
        count_st.bind(1, d.topic_id).bind(2, d.at);
        TK_ASSIGN(bool has_row, count_st.step());
        if (!has_row) continue;
        TK_ASSIGN(int64_t count, count_st.int64(0));
        if (count == 0) continue;
        TK_ASSIGN(auto ins, conn.prepare(kDeletedTopicInsertAt));
        TK_TRY(ins.bind(1, d.title).bind(2, d.at).run());
        int64_t new_id = conn.last_insert_id();
        TK_ASSIGN(auto upd, conn.prepare(kHistoryBeforeMove));
        TK_TRY(upd.bind(1, d.topic_id).bind(2, d.at).bind(3, -new_id).run());
        moved += conn.changes();
    }
    std::vector<int64_t> orphans;
    {
        TK_ASSIGN(auto st, conn.prepare(kOrphanTopicIds));
        TK_ASSIGN(orphans, st.collect(column_of<int64_t>(0)));
    }
    for (int64_t topic_id : orphans) {
        TK_ASSIGN(auto ins, conn.prepare(kDeletedTopicInsert));
        TK_TRY(ins.bind(1, fmt::format("Topik terhapus #{}", topic_id)).run());
        int64_t new_id = conn.last_insert_id();
        TK_ASSIGN(auto upd, conn.prepare(kHistoryMove));
        TK_TRY(upd.bind(1, topic_id).bind(2, -new_id).run());
        moved += conn.changes();
    }
    return moved;
}

Result<int64_t> restore_genus_only_names(db::Connection& conn) {
    struct Row {
        int64_t taxon_id = 0;
        std::string genus_name;
        int64_t synonym_id = 0;
        std::string synonym;
        std::string authorship;
    };
    std::vector<Row> rows;
    {
        TK_ASSIGN(auto st, conn.prepare(kGenusOnlyRows));
        TK_ASSIGN(rows, st.collect(record_reader<Row>(row_columns(&Row::taxon_id, &Row::genus_name, &Row::synonym_id,
                                                                  &Row::synonym, &Row::authorship))));
    }
    std::set<int64_t> restored;
    for (const auto& r : rows) {
        if (restored.contains(r.taxon_id)) continue;
        // Stored names are read as they were when stored: a parser that has
        // learnt more forms since must not make the repair change them.
        auto [name, authorship] =
            name_authorship_split(fmt::format("{} {}", r.synonym, r.authorship), NameRules::stored);
        // Newest old name first; one of another genus that merely starts with
        // the same letters is passed over for the next older one.
        if (!name.starts_with(r.genus_name + " ")) continue;
        ParsedName parsed = scientific_name_parse(name, NameRules::stored);
        std::string rank = parsed.rank.empty() ? "species" : parsed.rank;
        TK_ASSIGN(auto upd, conn.prepare(kTaxonNameRestore));
        TK_TRY(upd.bind(1, r.taxon_id)
                   .bind(2, name)
                   .bind(3, authorship)
                   .bind(4, parsed.genus)
                   .bind(5, parsed.specific_epithet)
                   .bind(6, parsed.infraspecific_epithet)
                   .bind(7, rank)
                   .run());
        TK_ASSIGN(auto del, conn.prepare(kAltNameDelete));
        TK_TRY(del.bind(1, r.synonym_id).run());
        TK_TRY(search_index_refresh(conn, r.taxon_id));
        TK_TRY(change_log_add(conn, log_action::kRestoreName, log_entity::kTaxon, r.taxon_id,
                       fmt::format("{} → {} (nama genus dari cek nama lama)", r.genus_name, name)));
        restored.insert(r.taxon_id);
    }
    return static_cast<int64_t>(restored.size());
}

// Words joined by single blanks, lower case: how a synonym that merely
// repeats the taxon's own name is recognised.
std::string words_lower(std::string_view text) {
    auto spaced = re_whitespace().replace_all(text, " ");
    return utf8_lower(utf8_trim(spaced ? *spaced : std::string(text)));
}

bool holds_markup(std::string_view text) {
    return html_markup_detect(text) || text.find("&amp;") != std::string_view::npos ||
           text.find("&nbsp;") != std::string_view::npos;
}

Result<int64_t> clean_alt_names(db::Connection& conn) {
    struct Row {
        int64_t id = 0;
        int64_t taxon_id = 0;
        std::string name;
        std::string authorship;
        std::string type;
        std::string taxon_name;
    };
    std::vector<Row> rows;
    {
        TK_ASSIGN(auto st, conn.prepare(kDirtyAltNames));
        TK_ASSIGN(rows, st.collect(record_reader<Row>(row_columns(&Row::id, &Row::taxon_id, &Row::name,
                                                                  &Row::authorship, &Row::type, &Row::taxon_name))));
    }
    int64_t removed = 0;
    int64_t cleaned = 0;
    for (const auto& r : rows) {
        std::string name;
        std::string authorship;
        const bool synonym = r.type == "synonym";
        if (synonym) {
            std::tie(name, authorship) =
                name_authorship_split(fmt::format("{} {}", r.name, r.authorship), NameRules::stored);
        } else {
            name = name_text_clean(r.name);
            authorship = name_text_clean(r.authorship);
        }
        bool twin = false;
        if (!name.empty()) {
            TK_ASSIGN(auto st, conn.prepare(kAltNameTwinExists));
            st.bind(1, r.taxon_id).bind(2, r.type).bind(3, name).bind(4, r.id);
            TK_ASSIGN(bool has_row, st.step());
            if (has_row) {
                TK_ASSIGN(twin, st.boolean(0));
            }
        }
        if (twin || name.empty() || (synonym && words_lower(name) == words_lower(r.taxon_name))) {
            TK_ASSIGN(auto del, conn.prepare(kAltNameDelete));
            TK_TRY(del.bind(1, r.id).run());
            ++removed;
            continue;
        }
        if ((holds_markup(r.name) || holds_markup(r.authorship)) && (name != r.name || authorship != r.authorship)) {
            TK_ASSIGN(auto upd, conn.prepare(kAltNameUpdate));
            TK_TRY(upd.bind(1, r.id).bind(2, name).bind(3, authorship).run());
            ++cleaned;
        }
    }
    if (removed + cleaned > 0)
        TK_TRY(change_log_add(conn, log_action::kClean, log_entity::kAltName, std::nullopt,
                       fmt::format("{} sinonim ganda dihapus, {} nama dibersihkan dari HTML", removed, cleaned)));
    return removed + cleaned;
}

// The safety copy goes through the ordinary backups, so it is written under a
// temporary name, named like every other backup and pruned with them.
Status repair_backup(db::Connection& conn) {
    const char* file = sqlite3_db_filename(conn.handle(), "main");
    if (!file || !*file) return {};  // a database in memory has nothing to protect
    TK_TRY(backup_make_of(conn, std::filesystem::path(file).parent_path(), prefs_backup_keep(prefs_load())));
    return {};
}

Status run_pass(db::Connection& conn, const Pass& pass, bool& backed_up) {
    auto failed = [&](Error e) { return fail(std::move(e).wrap(pass.failure)); };
    auto found = conn.query_int(pass.detect);
    if (!found) return failed(std::move(found).error());
    if (found->value_or(0) == 0) return {};

    if (pass.rewrites_names && !backed_up && !conn.in_transaction()) {
        int64_t would_change = 0;
        {
            auto tx = db::Tx::begin(conn);
            if (!tx) return failed(std::move(tx).error());
            auto n = pass.body(conn);
            tx->rollback();
            if (!n) return failed(std::move(n).error());
            would_change = *n;
        }
        if (would_change == 0) return {};
        if (auto b = repair_backup(conn); !b) {
            // Without a safety copy the names stay as they are; the project
            // opens and the repair is tried again on the next open.
            fmt::print(stderr, "{}\n", b.error().wrap(fmt::format("{} (dilewati)", pass.failure)).text());
            return {};
        }
        backed_up = true;
    }
    auto r = db::with_transaction(conn, [&]() -> Status {
        TK_TRY(pass.body(conn));
        return {};
    });
    if (!r) return failed(std::move(r).error());
    return {};
}

}  // namespace

namespace {

// The rows the name passes look for, each condition written as the pass
// writes it so the planner takes the index for it. Without them both
// questions read every alternative name (and pass 2 every species) on each
// open: seconds at a million taxa for a project with nothing to repair.
constexpr const char* kRepairIndexes =
    "CREATE INDEX IF NOT EXISTS fast_alt_old_name ON alt_name(taxon_id) "
    "WHERE name_type = 'synonym' AND source LIKE '%(nama sebelumnya)';"
    "CREATE INDEX IF NOT EXISTS fast_alt_dirty ON alt_name(id) "
    "WHERE name LIKE '%<%' OR name LIKE '%&%' OR authorship LIKE '%<%' OR authorship LIKE '%&%' "
    "OR source LIKE '%(nama sebelumnya)';";

}  // namespace

Status db_repair_run(db::Connection& conn) {
    // Only speed rides on them: a file that cannot take them is repaired all
    // the same.
    (void)conn.exec(kRepairIndexes);
    const std::string genus_only_detect = fmt::format("SELECT EXISTS({})", kGenusOnlyRows);
    const std::string dirty_detect = fmt::format("SELECT EXISTS({})", kDirtyAltNames);
    const Pass passes[] = {
        {"Gagal memindahkan riwayat topik terhapus", kOrphanHistoryCount, false, move_deleted_topic_history},
        {"Gagal memulihkan nama entitas", genus_only_detect.c_str(), true, restore_genus_only_names},
        {"Gagal membersihkan nama lain", dirty_detect.c_str(), true, clean_alt_names},
    };
    bool backed_up = false;
    for (const auto& pass : passes) TK_TRY(run_pass(conn, pass, backed_up));
    return {};
}

}  // namespace tk
