/*
 * Copies a list of taxon ids into a numbered temporary table and prepares statements that join it
 * to the taxon data. create() fills the table; each list method then puts the table's name into a
 * fixed text and hands back a statement that the caller binds nothing to and steps itself. The
 * table belongs to the object: a move passes it on, and the last holder drops it. Statements
 * should be finished before that, since SQLite refuses to drop a table that is still being read.
 */
#include "repo/taxon_set_reads.h"

#include <sqlite3.h>

#include <atomic>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

namespace {

// `{0}` is the table of the selection. CROSS JOIN keeps the selection the
// outer loop, so its rows come in position order and only the rest of each
// ORDER BY is sorted, one taxon's few rows at a time.
constexpr const char* kCreateSql = "CREATE TEMP TABLE {0}(seq INTEGER PRIMARY KEY, taxon_id INTEGER NOT NULL)";
constexpr const char* kInsertSql = "INSERT INTO {0}(seq, taxon_id) VALUES (?1, ?2)";
constexpr const char* kDropSql = "DROP TABLE IF EXISTS {0}";

// The LEFT JOIN keeps a position whose id has no taxon; the other lists simply have no rows for
// it.
constexpr const char* kTaxaSql =
    "SELECT s.seq, t.id, t.parent_id, t.rank, t.scientific_name, t.authorship, t.taxonomic_status, t.kingdom, "
    "t.phylum, t.class, t.\"order\", t.family, t.genus, t.specific_epithet, t.infraspecific_epithet, "
    "t.description, t.powo_id, t.gbif_key, t.iucn_category, t.author "
    "FROM {0} s LEFT JOIN taxon t ON t.id = s.taxon_id ORDER BY s.seq";
constexpr const char* kSynonymsSql =
    "SELECT s.seq, a.id, a.name, a.authorship FROM {0} s CROSS JOIN alt_name a ON a.taxon_id = s.taxon_id "
    "WHERE a.name_type = 'synonym' ORDER BY s.seq, a.sort_order, a.id";
// The comparison with 'local' is 0 or 1 in SQLite, which puts the vernacular names first.
constexpr const char* kVernacularSql =
    "SELECT s.seq, a.name, a.language, a.region, a.source FROM {0} s CROSS JOIN alt_name a "
    "ON a.taxon_id = s.taxon_id WHERE a.name_type IN ('vernacular', 'local') "
    "ORDER BY s.seq, a.name_type = 'local', a.sort_order, a.id";
constexpr const char* kContentsSql =
    "SELECT s.seq, c.topic_id, c.html, t.author FROM {0} s CROSS JOIN taxon t ON t.id = s.taxon_id "
    "CROSS JOIN taxon_topic c ON c.taxon_id = s.taxon_id JOIN topic tp ON tp.id = c.topic_id "
    "ORDER BY s.seq, tp.sort_order, tp.id";
// The LEFT JOIN keeps links without a topic, and the WHERE then drops those whose topic_id has no
// topic row. `l.topic_id IS NOT NULL` sorts as 0 or 1, so links without a topic lead.
constexpr const char* kMediaSql =
    "SELECT s.seq, l.topic_id, m.id, m.file_path, m.media_type, m.mime, COALESCE(l.caption_override, m.caption), "
    "m.creator, m.license, m.rights_holder, m.source_url, m.excluded "
    "FROM {0} s CROSS JOIN media_link l ON l.taxon_id = s.taxon_id JOIN media m ON m.id = l.media_id "
    "LEFT JOIN topic tp ON tp.id = l.topic_id "
    "WHERE l.topic_id IS NULL OR tp.id IS NOT NULL "
    "ORDER BY s.seq, l.topic_id IS NOT NULL, tp.sort_order, tp.id, l.is_primary DESC, l.sort_order, l.id";
constexpr const char* kReferencesSql =
    "SELECT s.seq, r.citation, r.doi, r.url, r.year FROM {0} s CROSS JOIN taxon_reference x "
    "ON x.taxon_id = s.taxon_id JOIN reference r ON r.id = x.reference_id ORDER BY s.seq, r.citation, r.id";
// A NULL category is left out as well, because a comparison with NULL is not true.
constexpr const char* kIucnSql =
    "SELECT s.seq, t.id, t.iucn_category FROM {0} s CROSS JOIN taxon t ON t.id = s.taxon_id "
    "WHERE t.iucn_category <> '' ORDER BY s.seq";
constexpr const char* kOccurrencesSql =
    "SELECT s.seq, o.id, o.basis_of_record, o.event_date, o.locality, o.province, o.country_code, o.latitude, "
    "o.longitude, o.recorded_by, o.catalog_number, o.remarks, t.scientific_name FROM {0} s CROSS JOIN taxon t "
    "ON t.id = s.taxon_id CROSS JOIN occurrence o ON o.taxon_id = s.taxon_id "
    "ORDER BY s.seq, o.event_date DESC, o.id DESC";

std::atomic<uint64_t> next_table{0};

}  // namespace

Result<TaxonIdSet> TaxonIdSet::create(db::Connection& conn, const std::vector<int64_t>& ids) {
    // A name of its own: two exports may share a connection one after the
    // other, and a set that failed halfway must not meet the next one.
    TaxonIdSet set(conn, fmt::format("tk_selection_{}", next_table.fetch_add(1)));
    // The set already exists here, so if this or an insert fails its destructor clears up; IF
    // EXISTS in the drop covers a table that was not created.
    TK_TRY(conn.exec(fmt::format(fmt::runtime(kCreateSql), set.table_)));
    TK_ASSIGN(auto insert, set.prepare(kInsertSql));
    for (size_t i = 0; i < ids.size(); ++i) {
        insert.bind(1, static_cast<int64_t>(i)).bind(2, ids[i]);
        TK_TRY(insert.run());
        TK_TRY(insert.reset());
    }
    return set;
}

TaxonIdSet::TaxonIdSet(TaxonIdSet&& other) noexcept : conn_(other.conn_), table_(std::move(other.table_)) {
    // A moved-from string need not be empty. Without the clear, the destructor of the old object
    // could drop the table the new one is using.
    other.table_.clear();
}

TaxonIdSet::~TaxonIdSet() {
    // A destructor has no way to report a failed drop, so the result is discarded.
    if (!table_.empty()) (void)conn_->exec(fmt::format(fmt::runtime(kDropSql), table_));
}

Result<db::Stmt> TaxonIdSet::prepare(std::string_view sql_with_table) {
    // fmt reads every brace in the text as a field, so `{0}` must be the only one.
    return conn_->prepare(fmt::format(fmt::runtime(sql_with_table), table_));
}

Result<db::Stmt> TaxonIdSet::taxa() { return prepare(kTaxaSql); }
Result<db::Stmt> TaxonIdSet::synonyms() { return prepare(kSynonymsSql); }
Result<db::Stmt> TaxonIdSet::vernacular() { return prepare(kVernacularSql); }
Result<db::Stmt> TaxonIdSet::contents() { return prepare(kContentsSql); }
Result<db::Stmt> TaxonIdSet::media() { return prepare(kMediaSql); }
Result<db::Stmt> TaxonIdSet::references() { return prepare(kReferencesSql); }
Result<db::Stmt> TaxonIdSet::iucn_categories() { return prepare(kIucnSql); }
Result<db::Stmt> TaxonIdSet::occurrences() { return prepare(kOccurrencesSql); }

Result<std::string_view> text_view(db::Stmt& st, int index) {
    try {
        const SQLite::Column col = st.raw().getColumn(index);
        if (col.getType() == SQLITE_TEXT) {
            const std::string_view v(col.getText(), static_cast<size_t>(col.getBytes()));
            if (utf8_invalid_at(v) == std::string_view::npos) return v;
        }
    } catch (const std::exception&) {
        // The strict reader below words what the wrapper refused.
    }
    // Reached for NULL, other types, invalid UTF-8 or an exception, to return the strict reader's
    // own error. Should that reader succeed after all, its copy cannot be returned: a view of it
    // would dangle once this function ends.
    TK_ASSIGN(auto copy, st.text(index));
    (void)copy;
    return fail(fmt::format("teks kolom {} tidak bisa dibaca", index));
}

}  // namespace tk
