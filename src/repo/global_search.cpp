#include "repo/global_search.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "db/record_row.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "repo/fts_row_check.h"
#include "repo/search_terms.h"

namespace tk {

namespace {

constexpr size_t kBefore = 60;
constexpr size_t kAfter = 90;

struct Terms {
    std::vector<std::string> lower;
    std::vector<std::u32string> folded;
    bool all_match(const FoldedText& text) const {
        for (const auto& t : folded)
            if (!text.contains(t)) return false;
        return true;
    }
};

// A text matching at least this many taxa by name is answered by walking the
// taxa in the hit order and testing each, instead of sorting every match.
constexpr int64_t kDenseMatches = 2000;
// Past this many taxa tested without filling the list, the walk gives way
// to sorting the matches.
constexpr int64_t kWalkBudget = 20000;
// Reading a text's matches by name reads the index's lists for every
// column: for words common in the topic texts that is nearly the whole list
// however few names hold them. A project wider than kJudgedFrom ids is
// first judged from kProbeSpan of its ids; below that, the probe's seeks cost
// more than the read they could spare.
constexpr int64_t kProbeSpan = 5000;
constexpr int64_t kJudgedFrom = 200000;

// The columns of a hit up to the ones worked out after its row is read (the
// matching alternative name, the snippet, the linked taxon's name).
constexpr auto kEntityColumns = fields_part<0, 5>(record_fields(std::type_identity<SearchEntityHit>{}));
constexpr auto kContentColumns = fields_part<0, 5>(record_fields(std::type_identity<SearchContentHit>{}));
constexpr auto kTopicColumns = record_fields(std::type_identity<SearchTopicHit>{});
constexpr auto kMediaColumns = fields_part<0, 6>(record_fields(std::type_identity<SearchMediaHit>{}));

constexpr const char* kEntityOrder =
    "(t.scientific_name LIKE ?2) DESC, length(t.scientific_name), t.scientific_name COLLATE NOCASE, t.id";

Status entity_fill(db::Connection& conn, const Terms& terms, SearchEntityHit& h) {
    if (terms.all_match(FoldedText(h.scientific_name))) return {};
    TK_ASSIGN(auto alt, conn.prepare_cached("SELECT name FROM alt_name WHERE taxon_id = ?1"));
    alt.bind(1, h.id);
    // A taxon has a handful of names: reading them all costs no more than
    // stopping at the first that holds every term.
    TK_ASSIGN(auto names, alt.collect(column_of<std::string>(0)));
    for (auto& name : names) {
        if (terms.all_match(FoldedText(name))) {
            h.matched_name = std::move(name);
            break;
        }
    }
    return {};
}

// The rows of the hits, in the order of `ids`.
Result<std::vector<SearchEntityHit>> entity_rows(db::Connection& conn, const Terms& terms,
                                                 const std::vector<int64_t>& ids) {
    std::vector<SearchEntityHit> hits;
    for (int64_t id : ids) {
        TK_ASSIGN(auto st, conn.prepare_cached(
                               "SELECT t.id, t.scientific_name, t.rank, t.family, "
                               "COALESCE((SELECT name FROM alt_name a WHERE a.taxon_id = t.id AND a.name_type IN "
                               "('vernacular','local') ORDER BY a.sort_order, a.id LIMIT 1), '') "
                               "FROM taxon t WHERE t.id = ?1"));
        st.bind(1, id);
        TK_ASSIGN(bool row, st.step());
        if (!row) continue;
        TK_ASSIGN(auto h, record_from_row<SearchEntityHit>(st, 0, kEntityColumns));
        TK_TRY(entity_fill(conn, terms, h));
        hits.push_back(std::move(h));
    }
    return hits;
}

// Taxa of one group (names beginning with the text, or the others) in the
// hit order, tested one by one; none when the budget ran out first.
Result<std::optional<std::vector<int64_t>>> entity_walk(db::Connection& conn, FtsRowCheck& check,
                                                        const std::string& prefix, bool prefixed, int64_t want,
                                                        int64_t& budget) {
    std::string sql = fmt::format(
        "SELECT t.id FROM taxon t INDEXED BY fast_taxon_name_length WHERE t.deleted_at IS NULL AND {}"
        "(t.scientific_name LIKE ?1) ORDER BY length(t.scientific_name), t.scientific_name COLLATE NOCASE, t.id",
        prefixed ? "" : "NOT ");
    // A file without the length index (dropped by another program) is
    // answered by sorting.
    auto prepared = conn.prepare(sql);
    if (!prepared) return std::optional<std::vector<int64_t>>{};
    auto& st = *prepared;
    st.bind(1, prefix);
    std::vector<int64_t> ids;
    int64_t tested = 0;
    while (static_cast<int64_t>(ids.size()) < want) {
        TK_ASSIGN(bool row, st.step());
        if (!row) break;
        if (--budget < 0) return std::optional<std::vector<int64_t>>{};
        // The hits so far foretell the tests the rest of the list needs:
        // past the budget left, sorting the matches costs less.
        const auto hits = static_cast<int64_t>(ids.size());
        if (++tested >= 200 && (want - hits) * tested > (hits + 1) * budget)
            return std::optional<std::vector<int64_t>>{};
        TK_ASSIGN(int64_t id, st.int64(0));
        TK_ASSIGN(bool hit, check.matches(id));
        if (hit) ids.push_back(id);
    }
    return std::optional<std::vector<int64_t>>{std::move(ids)};
}

// The names beginning with the text are usually few: sorted directly they
// need no walk through all taxa.
Result<std::optional<std::vector<int64_t>>> prefixed_hits(db::Connection& conn, FtsRowCheck& check,
                                                          const std::string& prefix, int64_t want, int64_t& budget) {
    TK_ASSIGN(auto probe, conn.prepare("SELECT COUNT(*) FROM (SELECT 1 FROM taxon t INDEXED BY idx_taxon_name "
                                       "WHERE t.scientific_name LIKE ?1 LIMIT ?2)"));
    probe.bind(1, prefix).bind(2, kDenseMatches);
    TK_ASSIGN(bool row, probe.step());
    TK_ASSIGN(int64_t many, row ? probe.int64(0) : Result<int64_t>(0));
    if (many >= kDenseMatches) return entity_walk(conn, check, prefix, true, want, budget);
    TK_ASSIGN(auto st, conn.prepare("SELECT t.id FROM taxon t INDEXED BY idx_taxon_name WHERE t.scientific_name LIKE ?1 "
                                    "AND t.deleted_at IS NULL ORDER BY length(t.scientific_name), "
                                    "t.scientific_name COLLATE NOCASE, t.id"));
    st.bind(1, prefix);
    std::vector<int64_t> ids;
    while (static_cast<int64_t>(ids.size()) < want) {
        TK_ASSIGN(bool more, st.step());
        if (!more) break;
        if (--budget < 0) return std::optional<std::vector<int64_t>>{};
        TK_ASSIGN(int64_t id, st.int64(0));
        TK_ASSIGN(bool hit, check.matches(id));
        if (hit) ids.push_back(id);
    }
    return std::optional<std::vector<int64_t>>{std::move(ids)};
}

// Whether the names plainly hold the text often, judged without reading
// every match: a wide project is counted over a few stretches of ids spread
// through it (the ids of an import often come rank by rank), scaled up to
// the whole. A narrower one is never judged so.
Result<bool> looks_dense(db::Connection& conn, const std::string& names_query) {
    TK_ASSIGN(auto range, conn.prepare_cached("SELECT (SELECT MIN(id) FROM taxon), (SELECT MAX(id) FROM taxon)"));
    TK_ASSIGN(bool any, range.step());
    if (!any || range.is_null(0)) return false;
    TK_ASSIGN(int64_t low, range.int64(0));
    TK_ASSIGN(int64_t high, range.int64(1));
    const int64_t span = high - low + 1;
    if (span <= kJudgedFrom) return false;
    constexpr int64_t kStretches = 8, kWidth = kProbeSpan / kStretches;
    int64_t seen = 0;
    for (int64_t i = 0; i < kStretches; ++i) {
        const int64_t from = low + (span - kWidth) * i / (kStretches - 1);
        TK_ASSIGN(auto probe, conn.prepare_cached("SELECT COUNT(*) FROM (SELECT 1 FROM search_index WHERE search_index "
                                                  "MATCH ?1 AND rowid >= ?2 AND rowid < ?3)"));
        probe.bind(1, names_query).bind(2, from).bind(3, from + kWidth);
        TK_ASSIGN(bool row, probe.step());
        if (row) {
            TK_ASSIGN(int64_t n, probe.int64(0));
            seen += n;
        }
    }
    return static_cast<double>(seen) * static_cast<double>(span) / kProbeSpan >= kDenseMatches;
}

Result<std::optional<std::vector<int64_t>>> dense_entity_ids(db::Connection& conn, const Terms& terms,
                                                             const std::string& prefix, int64_t limit) {
    FtsRowCheck check(conn, terms.lower, "names");
    int64_t budget = kWalkBudget;
    TK_ASSIGN(auto first, prefixed_hits(conn, check, prefix, limit, budget));
    if (!first) return first;
    if (static_cast<int64_t>(first->size()) < limit) {
        TK_ASSIGN(auto rest, entity_walk(conn, check, prefix, false, limit - static_cast<int64_t>(first->size()), budget));
        if (!rest) return rest;
        first->insert(first->end(), rest->begin(), rest->end());
    }
    return first;
}

Result<std::vector<SearchEntityHit>> search_entities(db::Connection& conn, const Terms& terms, bool fts,
                                                     const std::string& prefix, int64_t limit) {
    const std::string names_query = fts ? fts_column_query("names", terms.lower) : std::string();
    std::string matched;  // the matches to sort, as a JSON array
    if (fts) {
        // Only the path depends on the guesses below, never the answer: a
        // walk that finds the hits too sparse in the order gives way to
        // sorting them.
        TK_ASSIGN(bool walked, looks_dense(conn, names_query));
        if (walked) {
            TK_ASSIGN(auto ids, dense_entity_ids(conn, terms, prefix, limit));
            if (ids) return entity_rows(conn, terms, *ids);
        }
        // The matches are read once: at the dense mark the walk is tried
        // (when it was not yet), and when it gives way the same read goes on.
        TK_ASSIGN(auto st, conn.prepare_cached("SELECT rowid FROM search_index WHERE search_index MATCH ?1"));
        st.bind(1, names_query);
        std::vector<int64_t> ids;
        while (true) {
            TK_ASSIGN(bool row, st.step());
            if (!row) break;
            TK_ASSIGN(int64_t id, st.int64(0));
            ids.push_back(id);
            if (!walked && static_cast<int64_t>(ids.size()) == kDenseMatches) {
                walked = true;
                TK_ASSIGN(auto walk, dense_entity_ids(conn, terms, prefix, limit));
                if (walk) return entity_rows(conn, terms, *walk);
            }
        }
        matched = json_dump(Json(ids));
    }
    std::string cond =
        fts ? "t.id IN (SELECT value FROM json_each(?1))"
            : "(t.scientific_name LIKE ?1 OR t.id IN (SELECT taxon_id FROM alt_name WHERE name LIKE ?1))";
    // The hits are chosen first and the common name looked up for them only:
    // a short text can match thousands of taxa.
    std::string sql = fmt::format(
        "SELECT t.id, t.scientific_name, t.rank, t.family, "
        "COALESCE((SELECT name FROM alt_name a WHERE a.taxon_id = t.id AND a.name_type IN ('vernacular','local') "
        "ORDER BY a.sort_order, a.id LIMIT 1), '') "
        "FROM (SELECT t.id AS hit_id FROM taxon t WHERE t.deleted_at IS NULL AND {} ORDER BY {} LIMIT {}) AS hit "
        "JOIN taxon t ON t.id = hit.hit_id ORDER BY {}",
        cond, kEntityOrder, limit, kEntityOrder);
    TK_ASSIGN(auto st, conn.prepare(sql));
    TK_TRY(bind_two_texts(st, fts ? matched : prefix, prefix));
    return st.collect([&](const db::Stmt& row) -> Result<SearchEntityHit> {
        TK_ASSIGN(auto h, record_from_row<SearchEntityHit>(row, 0, kEntityColumns));
        TK_TRY(entity_fill(conn, terms, h));
        return h;
    });
}

Result<std::vector<SearchContentHit>> search_contents(db::Connection& conn, const Terms& terms, int64_t limit) {
    TK_ASSIGN(auto st, conn.prepare("SELECT x.taxon_id, t.scientific_name, t.rank, x.topic_id, tp.title, x.plain "
                                    "FROM taxon_topic x JOIN taxon t ON t.id = x.taxon_id "
                                    "JOIN topic tp ON tp.id = x.topic_id "
                                    "WHERE t.deleted_at IS NULL AND x.plain <> '' "
                                    "AND x.taxon_id IN (SELECT rowid FROM search_index WHERE search_index MATCH ?1 "
                                    "LIMIT 200) "
                                    "ORDER BY t.scientific_name COLLATE NOCASE, tp.sort_order"));
    st.bind(1, fts_column_query("content", terms.lower));
    std::vector<SearchContentHit> hits;
    while (static_cast<int64_t>(hits.size()) < limit) {
        TK_ASSIGN(bool more, st.step());
        if (!more) break;
        TK_ASSIGN(auto plain, st.text(5));
        FoldedText folded(plain);
        if (!terms.all_match(folded)) continue;
        TK_ASSIGN(auto h, record_from_row<SearchContentHit>(st, 0, kContentColumns));
        h.snippet = search_snippet(plain, terms.lower.front());
        hits.push_back(std::move(h));
    }
    return hits;
}

Result<std::vector<SearchTopicHit>> search_topics(db::Connection& conn, const std::string& contains,
                                                  const std::string& prefix, int64_t limit) {
    TK_ASSIGN(auto st, conn.prepare(fmt::format(
                           "SELECT id, title, group_name, "
                           "(SELECT COUNT(*) FROM taxon_topic x WHERE x.topic_id = topic.id AND x.plain <> '') "
                           "FROM topic WHERE title LIKE ?1 OR group_name LIKE ?1 "
                           "ORDER BY (title LIKE ?2) DESC, sort_order LIMIT {}",
                           limit)));
    TK_TRY(bind_two_texts(st, contains, prefix));
    return st.collect(record_reader<SearchTopicHit>(kTopicColumns));
}

Result<std::vector<SearchMediaHit>> search_media(db::Connection& conn, const std::string& contains,
                                                 const std::string& prefix, int64_t limit) {
    // Newest first, captions beginning with the text before the rest: one
    // pass from the newest item ends as soon as enough such captions are
    // found, and the linked taxon is looked up for the hits alone.
    TK_ASSIGN(auto st, conn.prepare("SELECT m.id, m.caption LIKE ?2 FROM media m "
                                    "WHERE m.caption LIKE ?1 OR m.original_name LIKE ?1 OR m.creator LIKE ?1 "
                                    "ORDER BY m.id DESC"));
    TK_TRY(bind_two_texts(st, contains, prefix));
    std::vector<int64_t> first, rest;
    while (static_cast<int64_t>(first.size()) < limit) {
        TK_ASSIGN(bool more, st.step());
        if (!more) break;
        TK_ASSIGN(int64_t id, st.int64(0));
        TK_ASSIGN(bool prefixed, st.boolean(1));
        if (prefixed) first.push_back(id);
        else if (static_cast<int64_t>(rest.size()) < limit) rest.push_back(id);
    }
    for (int64_t id : rest)
        if (static_cast<int64_t>(first.size()) < limit) first.push_back(id);

    std::vector<SearchMediaHit> hits;
    for (int64_t id : first) {
        TK_ASSIGN(auto row, conn.prepare_cached(
                                "SELECT m.id, m.caption, m.original_name, m.creator, m.media_type, "
                                "(SELECT l.taxon_id FROM media_link l JOIN taxon t ON t.id = l.taxon_id "
                                "WHERE l.media_id = m.id AND t.deleted_at IS NULL ORDER BY l.id LIMIT 1) AS tid "
                                "FROM media m WHERE m.id = ?1"));
        row.bind(1, id);
        TK_ASSIGN(bool found, row.step());
        if (!found) continue;
        TK_ASSIGN(auto h, record_from_row<SearchMediaHit>(row, 0, kMediaColumns));
        if (h.taxon_id) {
            // The name is a courtesy for the display; without it the hit still stands.
            if (auto name_st = conn.prepare_cached("SELECT scientific_name FROM taxon WHERE id = ?1")) {
                name_st->bind(1, *h.taxon_id);
                if (auto r = name_st->step(); r && *r) {
                    if (auto name = name_st->text(0)) h.taxon_name = std::move(*name);
                }
            }
        }
        hits.push_back(std::move(h));
    }
    return hits;
}

}  // namespace

Status bind_two_texts(db::Stmt& st, const std::string& first, const std::string& second) {
    int n = st.raw().getBindParameterCount();
    if (n != 2) return fail(fmt::format("pernyataan SQL memerlukan {} parameter, bukan 2", n));
    st.bind(1, first).bind(2, second);
    return {};
}

std::string search_snippet(const std::string& plain, const std::string& first_term) {
    FoldedText text(plain);
    const auto& chars = text.original();
    const size_t len = chars.size();
    // Every position below counts code points of the stored text, so the
    // window can never run past it, whatever folding did to lengths.
    size_t pos = 0;
    size_t term_len = utf8_length(first_term);
    if (auto span = text.find(FoldedText::fold(first_term))) {
        pos = span->begin;
        term_len = span->end - span->begin;
    }
    pos = std::min(pos, len);
    const size_t from = pos > kBefore ? pos - kBefore : 0;
    const size_t reach = pos + term_len + kAfter;
    const size_t to = std::min(len, reach);
    std::string window = utf8_from_chars(chars.data() + from, chars.data() + to);
    std::string out;
    if (pos > kBefore) out += "…";
    bool first = true;
    for (const auto& piece : split_white(window)) {
        if (!first) out += ' ';
        out += piece;
        first = false;
    }
    if (reach < len) out += "…";
    return out;
}

Result<GlobalSearchResult> global_search_query(db::Connection& conn, const std::string& text, uint64_t limit) {
    GlobalSearchResult result;
    TK_ASSIGN(const std::string trimmed, search_text_prepare(text));
    Terms terms;
    for (const auto& piece : split_white(trimmed)) {
        terms.lower.push_back(utf8_lower(piece));
        terms.folded.push_back(FoldedText::fold(piece));
    }
    if (terms.lower.empty()) return result;
    const int64_t lim = limit == 0 ? 1 : limit > 50 ? 50 : static_cast<int64_t>(limit);

    std::string bare;
    for (char ch : trimmed)
        if (ch != '%' && ch != '_') bare += ch;
    const std::string contains = "%" + bare + "%";
    const std::string prefix = bare + "%";

    bool fts = true;
    for (const auto& t : terms.lower)
        if (utf8_length(t) < 3) fts = false;

    TK_ASSIGN(result.entities, search_entities(conn, terms, fts, prefix, lim));
    if (fts) {
        TK_ASSIGN(result.contents, search_contents(conn, terms, lim));
    }
    TK_ASSIGN(result.topics, search_topics(conn, contains, prefix, lim));
    TK_ASSIGN(result.media, search_media(conn, contains, prefix, lim));
    return result;
}

OrderedJson to_json(const GlobalSearchResult& r) { return record_to_json(r); }

}  // namespace tk
