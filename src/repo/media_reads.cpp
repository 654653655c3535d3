/*
 * Answers the library's questions with read-only statements and turns the rows into records. Rows
 * become records by position: the column order of a statement has to match the record_fields list,
 * or the row reader, that consumes it. The filtered page is the one statement put together per
 * call; its condition text is built once and used for both the total and the items, so the two
 * agree on what matches. Search text goes through search_text_prepare before it is bound.
 */
#include "repo/media_reads.h"

#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "db/record_row.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "repo/records.h"

namespace tk {

namespace {

// Formatted on the first call and reused after that. The table is named m here and in the page
// query, the two places that select MEDIA_COLUMNS.
const std::string& media_by_id_sql() {
    static const std::string sql = fmt::format("SELECT {} FROM media m WHERE m.id = ?1", MEDIA_COLUMNS);
    return sql;
}

constexpr const char* kFindByHashSql = "SELECT id FROM media WHERE sha256 = ?1 LIMIT 1";

// Left joins, because a link may lack a taxon, a topic or a term; an inner join would drop each
// link with one of them empty.
constexpr const char* kUsageSql =
    "SELECT l.id, t.id, t.scientific_name, p.title, g.term FROM media_link l\n"
    "LEFT JOIN taxon t ON t.id = l.taxon_id LEFT JOIN topic p ON p.id = l.topic_id LEFT JOIN glossary_term g ON g.id = "
    "l.term_id\n"
    "WHERE l.media_id = ?1 ORDER BY l.id";

// DISTINCT counts items rather than links: one item linked to a taxon and to two of its topics
// adds 1, not 3. An empty ?1 switches the name test off.
constexpr const char* kTaxonFoldersSql =
    "SELECT t.id, t.scientific_name, t.rank, (SELECT COUNT(DISTINCT l.media_id) FROM media_link l WHERE l.taxon_id = "
    "t.id)\n"
    "FROM taxon t WHERE t.deleted_at IS NULL AND (?1 = '' OR t.scientific_name LIKE '%'||?1||'%')\n"
    "ORDER BY t.scientific_name COLLATE NOCASE LIMIT ?2";

constexpr const char* kStoredPathsSql = "SELECT id, file_path FROM media";
constexpr const char* kPreviewItemsSql =
    "SELECT id, file_path, original_name FROM media WHERE media_type IN ('image', 'video', 'audio', 'document')";

// The count is a subquery, so a category without items is still listed, with 0.
constexpr const char* kCategoriesSql =
    "SELECT c.id, c.name, (SELECT COUNT(*) FROM media m WHERE m.category_id = c.id) FROM media_category c "
    "ORDER BY c.sort_order, c.name COLLATE NOCASE";

// "taxon:" ids: an optional sign, digits, nothing else, within 64 bits; any
// other rest names no taxon.
int64_t taxon_filter_id(std::string_view rest) {
    // from_chars accepts a minus but no plus, so one plus is removed first: "+5" gives 5, while
    // "++5" gives -1.
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '+') return -1;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    // Overflow shows in ec, trailing characters in p: "12a" stops at the "a" and is refused
    // instead of being read as 12.
    if (ec != std::errc() || p != rest.data() + rest.size()) return -1;
    if (rest.front() == '-' && rest.size() == 1) return -1;
    return v;
}

// Uses ?1 for the category and ?2 for the search text, so every statement built on it must bind
// both and number its own parameters from ?3. Only one of the four words compared below or a
// parsed integer is formatted into the text. An absent category or an empty search text makes its
// part true for every row.
std::string page_condition(std::string_view filter) {
    std::string w = "1=1 AND ";
    w += "(?1 IS NULL OR m.category_id = ?1)";
    w += " AND (?2 = '' OR m.caption LIKE '%'||?2||'%' OR m.original_name LIKE '%'||?2||'%' OR m.creator LIKE "
         "'%'||?2||'%')";
    if (filter == "image" || filter == "video" || filter == "audio" || filter == "document") {
        w += fmt::format(" AND m.media_type = '{}'", filter);
    } else if (filter == "unused") {
        w += " AND NOT EXISTS (SELECT 1 FROM media_link l WHERE l.media_id = m.id)";
    } else if (filter == "nolicense") {
        w += " AND m.license = ''";
    } else if (filter.starts_with("taxon:")) {
        w += fmt::format(" AND EXISTS (SELECT 1 FROM media_link l WHERE l.media_id = m.id AND l.taxon_id = {})",
                         taxon_filter_id(filter.substr(6)));
    }
    return w;
}

}  // namespace

OrderedJson media_usage_to_json(const MediaUse& u) { return record_to_json(u); }

OrderedJson taxon_folder_to_json(const TaxonFolder& f) { return record_to_json(f); }

Result<std::vector<IdText>> rows_id_text_next(db::Stmt& st) {
    return st.collect([](const db::Stmt& q) -> Result<IdText> {
        TK_ASSIGN(int64_t id, q.int64(0));
        TK_ASSIGN(std::string text, q.text(1));
        return IdText{id, std::move(text)};
    });
}

Result<Media> media_row_load(db::Connection& conn, int64_t id) {
    TK_ASSIGN(auto st, conn.prepare_cached(media_by_id_sql()));
    st.bind(1, id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return fail(fmt::format("Media {} tidak ditemukan", id));
    return media_from_row(st);
}

Result<std::optional<int64_t>> media_find_by_hash(db::Connection& conn, std::string_view sha256) {
    TK_ASSIGN(auto st, conn.prepare_cached(kFindByHashSql));
    st.bind(1, sha256);
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<int64_t>{};
    TK_ASSIGN(int64_t id, st.int64(0));
    return std::optional<int64_t>{id};
}

Result<MediaPage> media_query_page(db::Connection& conn, std::optional<int64_t> category_id, std::string_view text,
                                   std::string_view filter, int64_t offset, int64_t limit) {
    // For the filter "taxon:12" the condition gains an EXISTS test on taxon_id = 12; an unreadable
    // id becomes -1 there, which gives an empty page instead of an unfiltered one.
    std::string w = page_condition(filter);
    TK_ASSIGN(const std::string needle, search_text_prepare(text));
    MediaPage page;
    {
        // Counted without limit or offset, so the total covers all matching items and not just
        // this page.
        TK_ASSIGN(auto st, conn.prepare_cached(fmt::format("SELECT COUNT(*) FROM media m WHERE {}", w)));
        st.bind(1, category_id).bind(2, needle);
        TK_ASSIGN(bool row, st.step());
        if (row) {
            TK_ASSIGN(page.total, st.int64(0));
        }
    }
    TK_ASSIGN(auto st, conn.prepare_cached(fmt::format("SELECT {} FROM media m WHERE {} ORDER BY m.id DESC LIMIT ?3 "
                                                       "OFFSET ?4",
                                                       MEDIA_COLUMNS, w)));
    // SQLite takes a negative LIMIT as no limit at all, so the value is raised first: limit -1
    // with offset -5 runs as LIMIT 1 OFFSET 0.
    st.bind(1, category_id).bind(2, needle).bind(3, std::max<int64_t>(limit, 1)).bind(4, std::max<int64_t>(offset, 0));
    TK_ASSIGN(page.items, media_rows_collect(st));
    return page;
}

Result<std::vector<MediaUse>> media_usage_list(db::Connection& conn, int64_t media_id) {
    TK_ASSIGN(auto st, conn.prepare(kUsageSql));
    st.bind(1, media_id);
    // Reads from column 0 on, in the order of record_fields; a column added to the statement needs
    // its field at the same position.
    return st.collect([](const db::Stmt& q) {
        return record_from_row<MediaUse>(q, 0, record_fields(std::type_identity<MediaUse>{}));
    });
}

Result<std::vector<TaxonFolder>> media_taxon_folders_load(db::Connection& conn, std::string_view text) {
    TK_ASSIGN(const std::string needle, search_text_prepare(text));
    TK_ASSIGN(auto st, conn.prepare_cached(kTaxonFoldersSql));
    st.bind(1, needle).bind(2, int64_t{400});
    return st.collect([](const db::Stmt& q) {
        return record_from_row<TaxonFolder>(q, 0, record_fields(std::type_identity<TaxonFolder>{}));
    });
}

Result<std::vector<IdText>> media_stored_paths(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kStoredPathsSql));
    return rows_id_text_next(st);
}

Result<std::vector<PreviewItem>> media_preview_items(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kPreviewItemsSql));
    return st.collect([](const db::Stmt& q) -> Result<PreviewItem> {
        PreviewItem item;
        TK_ASSIGN(item.id, q.int64(0));
        TK_ASSIGN(item.stored_path, q.text(1));
        TK_ASSIGN(item.shown_name, q.text(2));
        // With no original name, a stored path "a/b.jpg" is shown as "b.jpg".
        if (item.shown_name.empty()) item.shown_name = std::filesystem::path(item.stored_path).filename().string();
        return item;
    });
}

Result<std::vector<NamedCount>> media_categories_load(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare_cached(kCategoriesSql));
    return rows_collect(st, named_count_row_next);
}

}  // namespace tk
