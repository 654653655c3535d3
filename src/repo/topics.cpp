/*
 * Reads and edits the topic rows through prepared SQL, handing failures back as Result or Status.
 * The loads choose among three SELECTs with one column order, so a single row reader serves them
 * all. An upsert checks the title against the existing rows before it writes, and ends with a
 * change log entry. Deletion and reordering each run in one transaction; deletion depends on its
 * order of steps, since contents, versions and the list of taxa must be secured before the topic
 * row goes.
 */
#include "repo/topics.h"

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/connection.h"
#include "db/kept_counts.h"
#include "lib/unicode.h"
#include "repo/taxon_extras.h"

namespace tk {

namespace {

// A topic's own columns, before the fill count each list below ends with.
#define TK_TOPIC_COLUMNS \
    "SELECT t.id, t.title, t.group_name, t.field_type, t.choices, t.dwc_term, t.color, t.hide_heading, " \
    "t.excluded, t.sort_order, "

// Counts the taxa outside the trash whose plain text is not empty, with one subquery per topic, so
// the cost grows with the contents. The count has to stay the last column here and in the two
// queries below, because topic_row_next reads the rows of all three.
constexpr const char* kTopicsSql = TK_TOPIC_COLUMNS
    "(SELECT COUNT(*) FROM taxon_topic x JOIN taxon tx ON tx.id = x.taxon_id "
    "WHERE x.topic_id = t.id AND x.plain <> '' AND tx.deleted_at IS NULL) "
    "FROM topic t ORDER BY t.sort_order, t.id";
// The same count from the kept figures, the same few reads at any size.
constexpr const char* kTopicsKeptSql = TK_TOPIC_COLUMNS
    "COALESCE(k.filled, 0) - COALESCE(k.filled_trash, 0) "
    "FROM topic t LEFT JOIN kept_topic k ON k.topic_id = t.id ORDER BY t.sort_order, t.id";
// For callers that show no count: nought in its place.
constexpr const char* kTopicsBareSql = TK_TOPIC_COLUMNS "0 FROM topic t ORDER BY t.sort_order, t.id";
#undef TK_TOPIC_COLUMNS
// NOCASE folds ASCII letters only: "Habitat" and "habitat" are one title, "É" and "é" are two.
constexpr const char* kFindByTitle = "SELECT id FROM topic WHERE title = ?1 COLLATE NOCASE";
// Leaves sort_order out, so editing a topic keeps its place in the list.
constexpr const char* kUpdate =
    "UPDATE topic SET title=?2, group_name=?3, field_type=?4, choices=?5, dwc_term=?6, color=?7, "
    "hide_heading=?8, excluded=?9 WHERE id=?1";
// A new topic goes to the end: with orders 0, 1 and 4 present it gets 5. On an empty table MAX
// gives NULL, and COALESCE turns that into 0.
constexpr const char* kInsert =
    "INSERT INTO topic(title, group_name, field_type, choices, dwc_term, color, hide_heading, excluded, "
    "sort_order) VALUES(?1,?2,?3,?4,?5,?6,?7,?8, COALESCE((SELECT MAX(sort_order)+1 FROM topic),0))";
constexpr const char* kTitleOf = "SELECT title FROM topic WHERE id=?1";
// The old id is not copied; the row gets an id of deleted_topic's own, which the deletion then
// uses to park the versions.
constexpr const char* kCopyDefinition =
    "INSERT INTO deleted_topic(title, group_name, field_type, choices, dwc_term, color, hide_heading, excluded, "
    "sort_order) SELECT title, group_name, field_type, choices, dwc_term, color, hide_heading, excluded, "
    "sort_order FROM topic WHERE id=?1";
// Turns each current content with text into a history version under the parked id ?2; empty ones
// hold nothing to restore and are skipped.
constexpr const char* kSaveContents =
    "INSERT INTO content_history(taxon_id, topic_id, html) "
    "SELECT taxon_id, ?2, html FROM taxon_topic WHERE topic_id = ?1 AND html <> ''";
constexpr const char* kRepointVersions = "UPDATE content_history SET topic_id = ?2 WHERE topic_id = ?1";
constexpr const char* kDelete = "DELETE FROM topic WHERE id=?1";
constexpr const char* kTaxaWithContent = "SELECT taxon_id FROM taxon_topic WHERE topic_id = ?1";
constexpr const char* kSetOrder = "UPDATE topic SET sort_order=?2 WHERE id=?1";

}  // namespace

Result<std::vector<Topic>> topics_load(db::Connection& conn) {
    // The check and the read share one snapshot, so a writer in between
    // cannot pair a valid check with figures it did not check.
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(conn));
    auto valid = db::kept_counts_valid(conn);
    // A check that fails counts like one that says no: both fall back to the live count, so
    // trouble with the kept figures costs time and not the list.
    TK_ASSIGN(auto st, conn.prepare_cached(valid && *valid ? kTopicsKeptSql : kTopicsSql));
    return rows_collect(st, topic_row_next);
}

Result<std::vector<Topic>> topics_load_uncounted(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare_cached(kTopicsBareSql));
    return rows_collect(st, topic_row_next);
}

Result<std::optional<int64_t>> topic_find_by_title(db::Connection& conn, std::string_view title) {
    TK_ASSIGN(auto st, conn.prepare(kFindByTitle));
    st.bind(1, utf8_trim(title));
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<int64_t>{};
    TK_ASSIGN(int64_t id, st.int64(0));
    return std::optional<int64_t>(id);
}

// Gives back the topic's id whether it was created or edited. The checks of title, colour and
// duplicates come before the first write, so a refused topic changes nothing.
Result<int64_t> topic_upsert(db::Connection& conn, const Topic& topic) {
    std::string title = utf8_trim(topic.title);
    if (title.empty()) return fail("Nama kolom wajib diisi");
    TK_TRY(color_text_check(topic.color));
    TK_ASSIGN(auto existing, topic_find_by_title(conn, title));
    // Finding the topic itself is no clash: topic 7 may change "habitat" to "Habitat". A new topic
    // has id 0, so for it a row found under another id is a duplicate.
    if (existing && *existing != topic.id) return fail(fmt::format("Kolom \"{}\" sudah ada", title));
    std::string field_type = topic.field_type.empty() ? std::string("richtext") : topic.field_type;

    if (topic.id != 0) {
        TK_ASSIGN(auto st, conn.prepare(kUpdate));
        st.bind(1, topic.id).bind(2, title).bind(3, topic.group_name).bind(4, field_type).bind(5, topic.choices);
        st.bind(6, topic.dwc_term).bind(7, topic.color).bind(8, topic.hide_heading).bind(9, topic.excluded);
        TK_TRY(st.run());
        // An UPDATE that matches no row still succeeds in SQL, so only the change count shows a
        // missing id. It is read at once because it belongs to the connection's latest write.
        if (conn.changes() == 0) return fail("Topik tidak ditemukan");
        TK_TRY(change_log_add(conn, log_action::kEdit, log_entity::kTopic, topic.id, title));
        return topic.id;
    }
    TK_ASSIGN(auto st, conn.prepare(kInsert));
    st.bind(1, title).bind(2, topic.group_name).bind(3, field_type).bind(4, topic.choices);
    st.bind(5, topic.dwc_term).bind(6, topic.color).bind(7, topic.hide_heading).bind(8, topic.excluded);
    TK_TRY(st.run());
    // Taken before the change log is called, since the connection remembers only its latest
    // insert.
    int64_t id = conn.last_insert_id();
    TK_TRY(change_log_add(conn, log_action::kAdd, log_entity::kTopic, id, title));
    return id;
}

// Success means that the statement ran; an id without a row is not reported.
Status topic_field_type_set(db::Connection& conn, int64_t topic_id, std::string_view field_type) {
    TK_ASSIGN(auto st, conn.prepare("UPDATE topic SET field_type = ?2 WHERE id = ?1"));
    return st.bind(1, topic_id).bind(2, field_type).run();
}

// Example: topic 5 is copied to deleted_topic as row 12, its contents and older versions go to
// topic id -12, and only then is row 5 deleted. An early return with a failure ends the
// transaction's work at that step.
Status topic_delete_keep_history(db::Connection& conn, int64_t topic_id) {
    return db::with_transaction(conn, [&]() -> Status {
        // The log entry at the end needs the title, which can no longer be read once the row is
        // gone.
        std::string title;
        {
            TK_ASSIGN(auto st, conn.prepare(kTitleOf));
            st.bind(1, topic_id);
            TK_ASSIGN(bool row, st.step());
            if (!row) return fail(fmt::format("Topik {} tidak ditemukan", topic_id));
            TK_ASSIGN(title, st.text(0));
        }
        {
            TK_ASSIGN(auto st, conn.prepare(kCopyDefinition));
            TK_TRY(st.bind(1, topic_id).run());
        }
        // Versions live under minus the deleted_topic id, so a new topic that
        // happens to reuse the old id never collects them.
        const int64_t parked = -conn.last_insert_id();
        {
            TK_ASSIGN(auto st, conn.prepare(kSaveContents));
            TK_TRY(st.bind(1, topic_id).bind(2, parked).run());
        }
        {
            // The contents saved just above already carry the parked id, so this moves only the
            // versions that were there before.
            TK_ASSIGN(auto st, conn.prepare(kRepointVersions));
            TK_TRY(st.bind(1, topic_id).bind(2, parked).run());
        }
        // Collected before the delete, while the contents still tell which taxa held this topic.
        std::vector<int64_t> taxa;
        {
            TK_ASSIGN(auto st, conn.prepare(kTaxaWithContent));
            st.bind(1, topic_id);
            TK_ASSIGN(taxa, st.collect([](const db::Stmt& q) { return q.int64(0); }));
        }
        {
            TK_ASSIGN(auto st, conn.prepare(kDelete));
            TK_TRY(st.bind(1, topic_id).run());
        }
        // Has to follow the delete: a refresh made earlier would still find the topic's text and
        // index it again.
        for (int64_t t : taxa) TK_TRY(search_index_refresh(conn, t));
        TK_TRY(change_log_add(conn, log_action::kDelete, log_entity::kTopic, topic_id, title));
        return {};
    });
}

// Positions start at 0: the list 9, 4, 6 gives topic 9 order 0, topic 4 order 1 and topic 6 order
// 2. Topics left out keep their old number and may then tie with a listed one, which the loads
// settle by id. An id listed twice ends at its later position.
Status topics_reorder(db::Connection& conn, const std::vector<int64_t>& ids) {
    return db::with_transaction(conn, [&]() -> Status {
        for (size_t i = 0; i < ids.size(); ++i) {
            TK_ASSIGN(auto st, conn.prepare_cached(kSetOrder));
            TK_TRY(st.bind(1, ids[i]).bind(2, static_cast<int64_t>(i)).run());
            if (conn.changes() == 0)
                return fail(fmt::format("Topik {} tidak ditemukan (mungkin sudah dihapus); urutan tidak diubah", ids[i]));
        }
        return {};
    });
}

}  // namespace tk
