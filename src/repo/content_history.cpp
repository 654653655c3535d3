/*
 * Lists earlier versions of topic contents, puts one back, and reads the current contents of the
 * whole project. In content_history a negative topic id marks a deleted topic, and the same number
 * without its sign is the row in deleted_topic; the queries and the restore all rely on that sign.
 * A restore first turns such an id into a live topic, moves the history over to it and fills other
 * taxa, then writes the chosen version, all in one transaction.
 */
#include "repo/content_history.h"

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/record_row.h"
#include "repo/contents.h"
#include "repo/records.h"
#include "repo/topics.h"

namespace tk {

namespace {

// A version stored with topic -12 finds no live topic and takes its title from deleted_topic row
// 12. The columns are read by position in the order of record_fields for ContentVersion, so the
// two must change together. The id settles the order of versions saved at the same moment.
constexpr const char* kHistory =
    "SELECT h.id, h.topic_id, COALESCE(t.title, d.title, '(topik terhapus)'), h.html, h.saved_at, "
    "(t.id IS NULL) FROM content_history h LEFT JOIN topic t ON t.id = h.topic_id "
    "LEFT JOIN deleted_topic d ON d.id = -h.topic_id WHERE h.taxon_id = ?1 "
    "ORDER BY h.saved_at DESC, h.id DESC LIMIT 200";
constexpr const char* kVersion = "SELECT taxon_id, topic_id, html FROM content_history WHERE id = ?1";
constexpr const char* kDeletedTitle = "SELECT title FROM deleted_topic WHERE id=?1";
// Every listed column is copied but not the id, so the topic comes back under a new one.
constexpr const char* kRecreateTopic =
    "INSERT INTO topic(title, group_name, field_type, choices, dwc_term, color, hide_heading, excluded, sort_order) "
    "SELECT title, group_name, field_type, choices, dwc_term, color, hide_heading, excluded, sort_order "
    "FROM deleted_topic WHERE id=?1";
constexpr const char* kRepoint = "UPDATE content_history SET topic_id=?2 WHERE topic_id=?1";
constexpr const char* kDropDeleted = "DELETE FROM deleted_topic WHERE id=?1";
// The latest version of the topic for every other existing taxon that has
// no content for it.
constexpr const char* kSpread =
    "SELECT h.taxon_id, h.html FROM content_history h JOIN taxon t ON t.id = h.taxon_id "
    "WHERE h.topic_id = ?1 AND h.taxon_id <> ?2 "
    "AND h.id = (SELECT h2.id FROM content_history h2 WHERE h2.taxon_id = h.taxon_id AND h2.topic_id = ?1 "
    "ORDER BY h2.saved_at DESC, h2.id DESC LIMIT 1) "
    "AND NOT EXISTS (SELECT 1 FROM taxon_topic x WHERE x.taxon_id = h.taxon_id AND x.topic_id = ?1) "
    "ORDER BY h.taxon_id";
constexpr const char* kTopicExists = "SELECT COUNT(*) FROM topic WHERE id=?1";
// Each taxon counts once however many versions it has. The test for a negative topic id makes the
// answer 0 for a version of a live topic.
constexpr const char* kSpreadCount =
    "SELECT COUNT(DISTINCT h.taxon_id) FROM content_history h JOIN content_history v ON v.id = ?1 "
    "JOIN taxon t ON t.id = h.taxon_id "
    "WHERE h.topic_id = v.topic_id AND v.topic_id < 0 AND h.taxon_id <> v.taxon_id";
constexpr const char* kAll = "SELECT taxon_id, topic_id, html FROM taxon_topic";
constexpr const char* kLive =
    "SELECT x.taxon_id, x.topic_id, t.scientific_name, tp.title, x.html FROM taxon_topic x "
    "JOIN taxon t ON t.id = x.taxon_id JOIN topic tp ON tp.id = x.topic_id WHERE t.deleted_at IS NULL";

// The columns of kVersion and kAll, of kSpread and of kLive.
constexpr auto kContentColumns = row_columns(&ContentRow::taxon_id, &ContentRow::topic_id, &ContentRow::html);
// The topic id is not selected and stays 0 in these rows; the caller already knows it.
constexpr auto kSpreadColumns = row_columns(&ContentRow::taxon_id, &ContentRow::html);
// Must follow the column order of kLive, because the fields are filled by position.
constexpr auto kLiveColumns = row_columns(&ContentRow::taxon_id, &ContentRow::topic_id, &ContentRow::taxon_name,
                                          &ContentRow::topic_title, &ContentRow::html);

}  // namespace

OrderedJson content_version_to_json(const ContentVersion& v) { return record_to_json(v); }

Result<std::vector<ContentVersion>> content_history_load(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare(kHistory));
    st.bind(1, taxon_id);
    return st.collect(record_reader<ContentVersion>(record_fields(std::type_identity<ContentVersion>{})));
}

namespace {

// Brings deleted topic -`parked` back and answers its live id.
Result<int64_t> deleted_topic_restore(db::Connection& conn, int64_t parked, int64_t restored_taxon) {
    // The history holds the negated id, so -12 stands for deleted_topic row 12.
    const int64_t d = -parked;
    std::string title;
    {
        TK_ASSIGN(auto st, conn.prepare(kDeletedTitle));
        st.bind(1, d);
        TK_ASSIGN(bool row, st.step());
        if (!row) return fail("Topik terhapus untuk versi ini tidak ditemukan");
        TK_ASSIGN(title, st.text(0));
    }
    // If a live topic already has this title, the versions join it: no second topic is made and no
    // topic restore is logged.
    TK_ASSIGN(auto live, topic_find_by_title(conn, title));
    int64_t id = 0;
    if (live) {
        id = *live;
    } else {
        TK_ASSIGN(auto st, conn.prepare(kRecreateTopic));
        TK_TRY(st.bind(1, d).run());
        // Read right after the insert, before another insert on this connection can replace the
        // value.
        id = conn.last_insert_id();
        TK_TRY(change_log_add(conn, log_action::kRestore, log_entity::kTopic, id, title));
    }
    {
        // Moves the versions of all taxa, not just the restored one. It has to come before
        // kSpread, which searches the history by the live id.
        TK_ASSIGN(auto st, conn.prepare(kRepoint));
        TK_TRY(st.bind(1, parked).bind(2, id).run());
    }
    {
        // Only now may the row go, since kRecreateTopic copies from it.
        TK_ASSIGN(auto st, conn.prepare(kDropDeleted));
        TK_TRY(st.bind(1, d).run());
    }
    std::vector<ContentRow> spread;
    {
        TK_ASSIGN(auto st, conn.prepare(kSpread));
        // The restored taxon is left out because it gets the version that was chosen, which need
        // not be its latest; content_version_restore writes that one.
        st.bind(1, id).bind(2, restored_taxon);
        // The rows are gathered to the end before any write, because kSpread reads taxon_topic,
        // the table of current contents that the loop below adds to.
        TK_ASSIGN(spread, st.collect(record_reader<ContentRow>(kSpreadColumns)));
    }
    for (const auto& r : spread) TK_TRY(content_write(conn, r.taxon_id, id, r.html, true));
    return id;
}

}  // namespace

Status content_version_restore(db::Connection& conn, int64_t version_id) {
    // A failure at any step also takes back a topic already re-created, the moved history and the
    // contents given to other taxa.
    return db::with_transaction(conn, [&]() -> Status {
        ContentRow version;
        {
            TK_ASSIGN(auto st, conn.prepare(kVersion));
            st.bind(1, version_id);
            TK_ASSIGN(bool row, st.step());
            if (!row) return fail(fmt::format("Versi isi {} tidak ditemukan", version_id));
            TK_ASSIGN(version, record_from_row<ContentRow>(st, 0, kContentColumns));
        }
        const int64_t taxon = version.taxon_id;
        int64_t topic = version.topic_id;
        const std::string& html = version.html;
        if (topic < 0) {
            // From here on the topic is the live id; the negative one no longer occurs in the
            // history.
            TK_ASSIGN(topic, deleted_topic_restore(conn, topic, taxon));
        }
        {
            // Also covers a positive id whose topic no longer exists: the restore fails here,
            // before any content is written for it.
            TK_ASSIGN(auto st, conn.prepare(kTopicExists));
            st.bind(1, topic);
            TK_ASSIGN(bool row, st.step());
            TK_ASSIGN(int64_t n, row ? st.int64(0) : Result<int64_t>(0));
            if (n == 0) return fail("Topik untuk versi ini tidak ditemukan");
        }
        TK_TRY(content_write(conn, taxon, topic, html, true));
        TK_TRY(change_log_add(conn, log_action::kRestoreVersion, log_entity::kContent, taxon, ""));
        return {};
    });
}

Result<int64_t> content_restore_spread_count(db::Connection& conn, int64_t version_id) {
    {
        // A count of 0 would read as "restores this taxon alone".
        TK_ASSIGN(auto st, conn.prepare(kVersion));
        st.bind(1, version_id);
        TK_ASSIGN(bool row, st.step());
        if (!row) return fail(fmt::format("Versi isi {} tidak ditemukan", version_id));
    }
    // Reached only for a version that exists, so a 0 from here means that no other taxon is
    // concerned.
    TK_ASSIGN(auto st, conn.prepare(kSpreadCount));
    st.bind(1, version_id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return int64_t{0};
    return st.int64(0);
}

Result<std::vector<ContentRow>> contents_all(db::Connection& conn) {
    // The taxon table is not joined, so the name and title fields stay empty.
    TK_ASSIGN(auto st, conn.prepare(kAll));
    return st.collect(record_reader<ContentRow>(kContentColumns));
}

Result<std::vector<ContentRow>> contents_of_live_taxa(db::Connection& conn) {
    // The inner joins also leave out a content whose taxon or topic row does not exist, besides
    // those of trashed taxa.
    TK_ASSIGN(auto st, conn.prepare(kLive));
    return st.collect(record_reader<ContentRow>(kLiveColumns));
}

}  // namespace tk
