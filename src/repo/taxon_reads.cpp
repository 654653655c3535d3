// The per-taxon reads. They go through the connection's statement cache
// because the export loops and the taxon detail call them once per taxon
// (and the lineage walk once per ancestor).
#include "repo/taxon_reads.h"

#include <algorithm>

#include <fmt/format.h>

namespace tk {

namespace {

// More ancestors than any real classification has; the cap keeps a damaged
// parent chain (a cycle) from looping.
constexpr size_t kLineageMax = 51;

// Below this many ids a seek per id is cheap whatever the table's size.
constexpr size_t kWalkAbove = 1024;

constexpr const char* kAltNamesSql =
    "SELECT id, taxon_id, name, name_type, language, region, authorship, source, sort_order "
    "FROM alt_name WHERE taxon_id = ?1 ORDER BY CASE name_type WHEN 'vernacular' THEN 0 WHEN 'local' THEN 1 "
    "WHEN 'synonym' THEN 2 ELSE 3 END, sort_order, id";
constexpr const char* kTopicContentsSql = "SELECT topic_id, html, updated_at FROM taxon_topic WHERE taxon_id = ?1";
// Names the topics taxon_media_load then asks for one by one. DISTINCT matters there: a topic
// returned twice would have its links listed twice.
constexpr const char* kMediaTopicsSql =
    "SELECT DISTINCT topic_id FROM media_link WHERE taxon_id = ?1 AND topic_id IS NOT NULL";
constexpr const char* kReferencesSql =
    "SELECT r.id, r.citation, r.doi, r.url, r.year "
    "FROM reference r JOIN taxon_reference x ON x.reference_id = r.id WHERE x.taxon_id = ?1 ORDER BY r.citation";
constexpr const char* kOccurrencesSql =
    "SELECT id, taxon_id, basis_of_record, event_date, locality, province, country_code, latitude, longitude, "
    "recorded_by, catalog_number, remarks, source "
    "FROM occurrence WHERE taxon_id = ?1 ORDER BY event_date DESC, id DESC";
constexpr const char* kTaxonStatusSql =
    "SELECT p106_no, p106_name, p106_local, p106_via, cites_appendix, cites_name, cites_via, iucn_source, "
    "data_version, checked_at FROM taxon_status WHERE taxon_id = ?1";

constexpr const char* kChildrenSql =
    "SELECT id, scientific_name, rank FROM taxon WHERE parent_id = ?1 AND deleted_at IS NULL "
    "ORDER BY scientific_name";

// The texts are built once, on the first call; `which` must be 0, 1 or 2, as the index is not
// checked. Each text uses both ?1 and ?2, so media_links_load can bind the same two places
// whichever it picks. Where there is no second value, `?2 IS NULL` takes the spare place and holds
// only while NULL is bound.
const std::string& media_links_sql(int which) {
    static const std::string texts[3] = {
        fmt::format("{}{} FROM media_link l JOIN media m ON m.id = l.media_id WHERE {} "
                    "ORDER BY l.is_primary DESC, l.sort_order, l.id",
                    MEDIA_LINK_COLUMNS, MEDIA_COLUMNS, "l.term_id = ?1 AND ?2 IS NULL"),
        fmt::format("{}{} FROM media_link l JOIN media m ON m.id = l.media_id WHERE {} "
                    "ORDER BY l.is_primary DESC, l.sort_order, l.id",
                    MEDIA_LINK_COLUMNS, MEDIA_COLUMNS, "l.taxon_id = ?1 AND l.topic_id = ?2"),
        fmt::format("{}{} FROM media_link l JOIN media m ON m.id = l.media_id WHERE {} "
                    "ORDER BY l.is_primary DESC, l.sort_order, l.id",
                    MEDIA_LINK_COLUMNS, MEDIA_COLUMNS, "l.taxon_id = ?1 AND l.topic_id IS NULL AND ?2 IS NULL"),
    };
    return texts[which];
}

// Runs a statement whose ?1 is the taxon id and lets `next` turn its rows into records. The return
// type is written out because a plain auto would need the early return in TK_ASSIGN and the last
// line to have the same type.
template <class Next>
auto list_by_taxon(db::Connection& conn, const char* sql, int64_t taxon_id, Next next)
    -> decltype(rows_collect(std::declval<db::Stmt&>(), next)) {
    TK_ASSIGN(auto st, conn.prepare_cached(sql));
    st.bind(1, taxon_id);
    return rows_collect(st, next);
}

}  // namespace

Result<Taxon> taxon_load(db::Connection& conn, int64_t id) {
    TK_ASSIGN(auto st, conn.prepare_cached(fmt::format("SELECT {} FROM taxon WHERE id = ?1", TAXON_COLUMNS)));
    st.bind(1, id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return fail(kTaxonNotFound);
    return taxon_from_row(st);
}

// Walks up parent_id, nearest ancestor first, then reverses the list. For taxon 30 under 20 under
// 10, the loop collects 20, 10 and the result is 10, 20. The taxon itself is not in the list, and
// one without a parent gives an empty list.
Result<std::vector<LineageEntry>> lineage_load(db::Connection& conn, int64_t id) {
    std::optional<int64_t> current;
    {
        // Looked up on its own so that an unknown id fails instead of passing for a taxon without
        // a parent.
        TK_ASSIGN(auto st, conn.prepare_cached("SELECT parent_id FROM taxon WHERE id = ?1"));
        st.bind(1, id);
        TK_ASSIGN(bool row, st.step());
        if (!row) return fail(fmt::format("Entitas {} tidak ditemukan", id));
        TK_ASSIGN(current, st.opt_int64(0));
    }
    std::vector<LineageEntry> out;
    // As the walk starts at the bottom, a chain longer than the cap loses its topmost ancestors,
    // not the nearest.
    while (current && out.size() < kLineageMax) {
        TK_ASSIGN(auto st, conn.prepare_cached("SELECT scientific_name, rank, parent_id FROM taxon WHERE id = ?1"));
        st.bind(1, *current);
        TK_ASSIGN(bool row, st.step());
        // A parent_id that points at no row fails the whole read rather than giving a lineage that
        // stops short.
        if (!row) return fail(fmt::format("Induk entitas {} tidak ditemukan", *current));
        LineageEntry e;
        e.id = *current;
        TK_ASSIGN(e.name, st.text(0));
        TK_ASSIGN(e.rank, st.text(1));
        TK_ASSIGN(current, st.opt_int64(2));
        out.push_back(std::move(e));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

Result<std::vector<AltName>> alt_names_load(db::Connection& conn, int64_t taxon_id) {
    return list_by_taxon(conn, kAltNamesSql, taxon_id, alt_name_row_next);
}

Result<std::vector<TopicContent>> topic_contents_load(db::Connection& conn, int64_t taxon_id) {
    return list_by_taxon(conn, kTopicContentsSql, taxon_id, topic_content_row_next);
}

Result<std::vector<MediaLink>> media_links_load(db::Connection& conn, const LinkTarget& target) {
    int which;
    std::optional<int64_t> p1, p2;
    // A term wins over a topic: with a term set, the target's taxon and topic are ignored. p2
    // stays empty except for a topic, because the other two texts give no rows once ?2 holds a
    // value.
    if (target.term_id) {
        which = 0;
        p1 = target.term_id;
    } else if (target.topic_id) {
        which = 1;
        p1 = target.taxon_id;
        p2 = target.topic_id;
    } else {
        which = 2;
        p1 = target.taxon_id;
    }
    TK_ASSIGN(auto st, conn.prepare_cached(media_links_sql(which)));
    st.bind(1, p1).bind(2, p2);
    return rows_collect(st, media_link_row_next);
}

Result<std::vector<MediaLink>> taxon_media_load(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto out, media_links_load(conn, LinkTarget{taxon_id, std::nullopt, std::nullopt}));
    std::vector<int64_t> topics;
    {
        // The topics are gathered into a vector before the loop reads their links, so this
        // statement is done with by then. It has no ORDER BY: the topics follow in whatever order
        // the database gives.
        TK_ASSIGN(auto st, conn.prepare_cached(kMediaTopicsSql));
        st.bind(1, taxon_id);
        TK_ASSIGN(topics, st.collect([](const db::Stmt& q) { return q.int64(0); }));
    }
    for (int64_t topic : topics) {
        TK_ASSIGN(auto links, media_links_load(conn, LinkTarget{taxon_id, topic, std::nullopt}));
        std::move(links.begin(), links.end(), std::back_inserter(out));
    }
    return out;
}

Result<std::vector<Reference>> references_load(db::Connection& conn, int64_t taxon_id) {
    return list_by_taxon(conn, kReferencesSql, taxon_id, reference_row_next);
}

Result<std::vector<Occurrence>> occurrences_load(db::Connection& conn, int64_t taxon_id) {
    // Joins the step and the row reader into one call for rows_collect; an empty optional marks
    // the end of the rows.
    auto next = [](db::Stmt& st) -> Result<std::optional<Occurrence>> {
        TK_ASSIGN(bool row, st.step());
        if (!row) return std::optional<Occurrence>{};
        TK_ASSIGN(auto o, occurrence_from_row(st));
        return std::optional<Occurrence>(std::move(o));
    };
    return list_by_taxon(conn, kOccurrencesSql, taxon_id, next);
}

Result<std::optional<TaxonStatus>> taxon_status_load(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare_cached(kTaxonStatusSql));
    st.bind(1, taxon_id);
    TK_ASSIGN(bool row, st.step());
    // No row is a success with an empty optional, which keeps "no status" apart from a failed
    // read.
    if (!row) return std::optional<TaxonStatus>{};
    TK_ASSIGN(auto s, taxon_status_from_row(st));
    return std::optional<TaxonStatus>(std::move(s));
}

Result<std::vector<LineageEntry>> taxon_children_load(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare_cached(kChildrenSql));
    st.bind(1, taxon_id);
    return st.collect([](const db::Stmt& q) -> Result<LineageEntry> {
        LineageEntry e;
        TK_ASSIGN(e.id, q.int64(0));
        TK_ASSIGN(e.name, q.text(1));
        TK_ASSIGN(e.rank, q.text(2));
        return e;
    });
}

// `columns` becomes part of the statement text, so it must be a column list from the code, not a
// value. A failing visit ends the reading.
Status taxon_rows_visit(db::Connection& conn, std::string_view columns, const std::vector<int64_t>& ids,
                        const std::function<Status(size_t, const db::Stmt&)>& visit) {
    if (ids.empty()) return {};
    // The ids of a selection come in an order of their own (by name), so a
    // seek per id lands on a page of its own at almost every step once the
    // file outgrows the page cache: seconds at a few hundred thousand taxa,
    // where reading the whole table in storage order takes a tenth of that.
    // The highest id stands in for the table's size, found in one seek.
    TK_ASSIGN(auto highest, conn.query_int("SELECT MAX(id) FROM taxon"));
    // Both bounds must be met. With a highest id of 80,000 the walk needs 10,000 ids; with 4,000
    // an eighth is only 500, so the 1,024 decides.
    const bool walk = ids.size() >= kWalkAbove && ids.size() >= static_cast<size_t>(highest.value_or(0) / 8);
    if (!walk) {
        TK_ASSIGN(auto st, conn.prepare(fmt::format("SELECT id, {} FROM taxon WHERE id = ?1", columns)));
        for (size_t i = 0; i < ids.size(); ++i) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            TK_TRY(st.reset());
            st.bind(1, ids[i]);
            TK_ASSIGN(bool row, st.step());
            if (row) TK_TRY(visit(i, st));
        }
        return {};
    }
    std::vector<std::pair<int64_t, size_t>> wanted;
    wanted.reserve(ids.size());
    // Pairs of id and position, sorted by id: the ids 7, 3, 7 become (3,1), (7,0), (7,2), so
    // repeats lie side by side and each keeps its position.
    for (size_t i = 0; i < ids.size(); ++i) wanted.emplace_back(ids[i], i);
    std::sort(wanted.begin(), wanted.end());
    // NOT INDEXED keeps SQLite from walking an index instead, which would give up the storage
    // order.
    TK_ASSIGN(auto st, conn.prepare(fmt::format("SELECT id, {} FROM taxon NOT INDEXED", columns)));
    return st.each_row([&](const db::Stmt& row) -> Status {
        TK_ASSIGN(int64_t id, row.int64(0));
        // Position 0 is the lowest, so the search lands on the first pair with this id and the
        // loop serves every repeat: row 7 goes to positions 0 and 2. For a row not asked for, the
        // loop ends at once.
        auto at = std::lower_bound(wanted.begin(), wanted.end(), std::pair<int64_t, size_t>(id, 0));
        for (; at != wanted.end() && at->first == id; ++at) TK_TRY(visit(at->second, row));
        return {};
    });
}

}  // namespace tk
