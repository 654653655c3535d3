// How the taxa list, its counts, the global search and the dashboard behave
// on a large project. The project is generated once per size and kept in the
// temporary folder, so only the first run pays for it:
//
//   TK_BENCH_TAXA=1000000 build/bench/tk_bench --benchmark_filter=Taxa
//
// Each benchmark times our function and, in the same loop, the plain SQL that
// answers the same question through the sqlite3 C API; the table shows both
// and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_project.h"
#include "db/project_folder.h"
#include "repo/dashboard.h"
#include "repo/global_search.h"
#include "repo/taxon_query.h"

namespace {

using namespace tk_bench;


// Steps every row of `sql` through the C API, reading every column, with
// text values bound to ?1, ?2, ...
int64_t bare_rows(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts) {
    sqlite3_stmt* st = nullptr;
    // A statement that cannot be prepared aborts the whole program rather than skipping one
    // benchmark. A bare side that never ran would otherwise count as nearly free and make the
    // ratio meaningless.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    // SQLite numbers its parameters from 1, so texts[0] fills ?1 and texts[1] fills ?2. A number
    // that appears several times in the statement still takes a single entry. SQLITE_TRANSIENT has
    // SQLite keep its own copy of each text.
    for (size_t i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
    // Adding up the byte lengths makes SQLite fetch each value, numbers being turned into text on
    // the way. The sum goes to DoNotOptimize below, so the compiler cannot drop the reads as
    // unused.
    int64_t rows = 0, sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(st); ++c) sink += sqlite3_column_bytes(st, c);
    }
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(st);
    return rows;
}

// Runs ours and the bare form alternately; the iteration time is ours.
void compare(benchmark::State& state, double target_ms, const std::function<void()>& ours,
             const std::function<void()>& bare) {
    double ours_s = 0, bare_s = 0;
    int64_t n = 0;
    // Both sides run back to back in the same iteration, so they run equally often and a slow
    // spell of the machine tends to touch both. The middle time stamp ends the first measurement
    // and starts the second.
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        bare();
        auto t2 = Clock::now();
        double o = std::chrono::duration<double>(t1 - t0).count();
        ours_s += o;
        bare_s += std::chrono::duration<double>(t2 - t1).count();
        ++n;
        // The library is told the time of ours alone, so a benchmark that calls compare must be
        // registered with UseManualTime. Without it the reported time would include the bare side
        // as well.
        state.SetIterationTime(o);
    }
    // The counters are means over the iterations, in milliseconds. If 4 iterations spend 0.2 s in
    // ours and 0.1 s in bare, ours_ms is 50, bare_ms is 25 and ratio is 2; a ratio above 1 means
    // ours is the slower side.
    state.counters["ours_ms"] = 1000 * ours_s / static_cast<double>(n);
    state.counters["bare_ms"] = 1000 * bare_s / static_cast<double>(n);
    state.counters["ratio"] = bare_s > 0 ? ours_s / bare_s : 0;
    // The target is only shown beside the measured times; missing it fails nothing.
    state.counters["target_ms"] = target_ms;
    state.counters["taxa"] = static_cast<double>(bench_size());
}

// The text ends inside its WHERE clause, so a filter is added as " AND ..." and the ordering and
// limit follow it. The id has to stay the first column, because the page check in BM_TaxaListPage
// reads column 0. The LEFT JOIN keeps taxa without a status row, for which the last two columns
// become 0 and ''.
const char* const kBareListColumns =
    "SELECT t.id, t.scientific_name, t.authorship, t.rank, t.family, "
    "COALESCE((SELECT name FROM alt_name a WHERE a.taxon_id = t.id AND a.name_type IN ('vernacular','local') "
    "ORDER BY a.sort_order, a.id LIMIT 1), ''), t.name_check_status, t.needs_review, t.excluded, "
    "(SELECT COUNT(*) FROM taxon_topic x WHERE x.taxon_id = t.id AND x.plain <> ''), "
    "(SELECT COUNT(*) FROM media_link m WHERE m.taxon_id = t.id), "
    "(SELECT md.id FROM media_link m JOIN media md ON md.id = m.media_id WHERE m.taxon_id = t.id AND "
    "md.media_type = 'image' ORDER BY m.is_primary DESC, m.sort_order, m.id LIMIT 1), "
    "(SELECT COUNT(*) FROM taxon c WHERE c.parent_id = t.id AND c.deleted_at IS NULL), "
    "t.iucn_category, s.p106_no IS NOT NULL, COALESCE(s.cites_appendix, '') "
    "FROM taxon t LEFT JOIN taxon_status s ON s.taxon_id = t.id WHERE t.deleted_at IS NULL";

// One filter written twice: as a change to the query object for our side, and as SQL with its
// values for the bare side. The two must select the same taxa, or BM_TaxaListPage stops with an
// error and BM_TaxaCount compares unlike work without noticing.
struct ListCase {
    const char* label;
    std::function<void(tk::TaxonQuery&)> set;
    // A condition here may use only the alias t, since the count statements select from taxon
    // alone, without the status join of the page statement.
    std::function<std::string()> bare_where;  // appended to "t.deleted_at IS NULL"
    std::function<std::vector<std::string>()> bare_values;
    // Repeats for the bare statement the offset that `set` puts into the query; the two have to
    // change together.
    int64_t offset = 0;
    // The anchor is the filter's count alone instead of the plain page: a
    // filter that matches nothing can answer no faster than its count.
    bool count_anchor = false;
};

// The benchmark argument is the index into this table and is not range checked, so the DenseRange
// calls below must follow its order and length. The lambdas call bench() only when a case is used,
// not while the table is built. For the text4 case our side gets the raw text, while the bare side
// wraps it in double quotes to make it an FTS5 string.
const ListCase& list_case(int64_t which) {
    static const ListCase cases[] = {
        {"unfiltered", [](tk::TaxonQuery&) {}, [] { return std::string(); }, [] { return std::vector<std::string>{}; }},
        {"family", [](tk::TaxonQuery& q) { q.family = bench().family; },
         [] { return std::string(" AND t.family = ?1 COLLATE NOCASE"); },
         [] { return std::vector<std::string>{bench().family}; }},
        {"text4", [](tk::TaxonQuery& q) { q.text = bench().text4; },
         [] { return std::string(" AND t.id IN (SELECT rowid FROM search_index WHERE search_index MATCH ?1)"); },
         [] { return std::vector<std::string>{"\"" + bench().text4 + "\""}; }},
        {"status_review", [](tk::TaxonQuery& q) { q.status = "review"; },
         [] { return std::string(" AND t.needs_review = 1"); }, [] { return std::vector<std::string>{}; }},
        {"status_threatened", [](tk::TaxonQuery& q) { q.status = "threatened"; },
         [] { return std::string(" AND t.iucn_category IN ('CR','EN','VU')"); },
         [] { return std::vector<std::string>{}; }},
        // a page 50,000 rows deep, as the command line's middle page
        {"offset50000", [](tk::TaxonQuery& q) { q.offset = 50000; }, [] { return std::string(); },
         [] { return std::vector<std::string>{}; }, 50000},
        // no generated taxon is excluded: a filter that matches nothing
        {"status_excluded_none", [](tk::TaxonQuery& q) { q.status = "excluded"; },
         [] { return std::string(" AND t.excluded = 1"); }, [] { return std::vector<std::string>{}; }, 0, true},
    };
    return cases[which];
}

// Builds both forms of the same page, checks once outside the timed loop that they return the same
// ids in the same order, then hands them to compare. A fast but wrong page is therefore reported
// as an error, not as a good time.
void BM_TaxaListPage(benchmark::State& state) {
    auto& b = bench();
    const auto& c = list_case(state.range(0));
    state.SetLabel(c.label);
    tk::TaxonQuery q;
    // Has to equal the LIMIT 100 written into the bare statement, or the check below fails for a
    // filter with more than 100 matches.
    q.limit = 100;
    c.set(q);
    const std::string bare_sql =
        std::string(kBareListColumns) + c.bare_where() +
        fmt::format(" ORDER BY t.scientific_name COLLATE NOCASE LIMIT 100 OFFSET {}", c.offset);
    const auto values = c.bare_values();
    // The page must be the plain statement's page, row for row.
    {
        auto rows = tk::taxa_list_query(b.project->connection, q);
        if (!rows) {
            state.SkipWithError(rows.error().text().c_str());
            return;
        }
        // The ids are collected here rather than through bare_rows, which returns only the number
        // of rows. Comparing the vectors catches a different order as well as a missing or extra
        // taxon.
        std::vector<int64_t> ours, plain;
        for (const auto& r : *rows) ours.push_back(r.id);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(b.bare, bare_sql.c_str(), -1, &st, nullptr);
        for (size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) plain.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        if (ours != plain) {
            state.SkipWithError("the page differs from the plain statement's");
            return;
        }
    }
    // Used instead of the page only where count_anchor is set. It carries the same condition and
    // therefore takes the same values as the page statement.
    const std::string anchor_sql = "SELECT COUNT(*) FROM taxon t WHERE t.deleted_at IS NULL" + c.bare_where();
    compare(
        state, 50,
        [&] {
            auto rows = tk::taxa_list_query(b.project->connection, q);
            if (!rows) state.SkipWithError(rows.error().text().c_str());
            benchmark::DoNotOptimize(rows);
        },
        [&] { bare_rows(b.bare, c.count_anchor ? anchor_sql : bare_sql, values); });
}
// Covers all seven entries of list_case, 0 to 6; a new entry is not measured until the upper bound
// is raised.
BENCHMARK(BM_TaxaListPage)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond);

// Times the exact count for a filter. Unlike the page benchmark it does not compare the two
// results, so agreement of the filters rests on the check made there.
void BM_TaxaCount(benchmark::State& state) {
    auto& b = bench();
    const auto& c = list_case(state.range(0));
    state.SetLabel(c.label);
    tk::TaxonQuery q;
    c.set(q);
    const std::string bare_sql = "SELECT COUNT(*) FROM taxon t WHERE t.deleted_at IS NULL" + c.bare_where();
    const auto values = c.bare_values();
    compare(
        state, 100,
        [&] {
            auto n = tk::taxa_count_query(b.project->connection, q);
            if (!n) state.SkipWithError(n.error().text().c_str());
            benchmark::DoNotOptimize(n);
        },
        [&] { bare_rows(b.bare, bare_sql, values); });
    // The full-text count alone: no exact count of a text can cost less.
    if (!q.text.empty()) {
        // Runs once after the timed loop, so it adds nothing to the means. Its ?1 is the quoted
        // text that the case already supplies for the bare count.
        auto t0 = Clock::now();
        bare_rows(b.bare, "SELECT COUNT(*) FROM search_index WHERE search_index MATCH ?1", values);
        state.counters["fts_ms"] = 1000 * std::chrono::duration<double>(Clock::now() - t0).count();
    }
}
// Stops before the last two entries of list_case: the deep page has the same condition as the
// unfiltered case, and the other is the filter that matches nothing.
BENCHMARK(BM_TaxaCount)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sets one call of the global search against four plain statements run in turn, for taxa, topic
// texts, topics and media. The bare time is the sum of the four, and the results are not compared.
void BM_TaxaGlobalSearch(benchmark::State& state) {
    auto& b = bench();
    const std::string text = b.text5;
    state.SetLabel(text);
    // The braces are FTS5 column filters: the same quoted text is looked up in the names column
    // for the taxon statement and in the content column for the topic texts.
    const std::string names = "{names} : (\"" + text + "\")";
    const std::string content = "{content} : (\"" + text + "\")";
    // For a text "ficus" these are "%ficus%", which decides what matches, and "ficus%", which only
    // orders: a LIKE yields 1 or 0, so sorting it in descending order puts matches at the start of
    // the title or caption first.
    const std::string contains = "%" + text + "%", prefix = text + "%";
    compare(
        state, 50,
        [&] {
            // The 6 corresponds to LIMIT 6 in three of the bare statements; the topic text
            // statement instead caps its full-text matches at 200 before joining and sorting.
            auto r = tk::global_search_query(b.project->connection, text, 6);
            if (!r) state.SkipWithError(r.error().text().c_str());
            benchmark::DoNotOptimize(r);
        },
        [&] {
            bare_rows(b.bare,
                      "SELECT t.id, t.scientific_name, t.rank, t.family, COALESCE((SELECT name FROM alt_name a "
                      "WHERE a.taxon_id = t.id AND a.name_type IN ('vernacular','local') ORDER BY a.sort_order, a.id "
                      "LIMIT 1), '') FROM taxon t WHERE t.deleted_at IS NULL AND t.id IN (SELECT rowid FROM "
                      "search_index WHERE search_index MATCH ?1) ORDER BY (t.scientific_name LIKE ?2) DESC, "
                      "length(t.scientific_name), t.scientific_name COLLATE NOCASE LIMIT 6",
                      {names, prefix});
            bare_rows(b.bare,
                      "SELECT x.taxon_id, t.scientific_name, t.rank, x.topic_id, tp.title, x.plain FROM taxon_topic x "
                      "JOIN taxon t ON t.id = x.taxon_id JOIN topic tp ON tp.id = x.topic_id WHERE t.deleted_at IS "
                      "NULL AND x.plain <> '' AND x.taxon_id IN (SELECT rowid FROM search_index WHERE search_index "
                      "MATCH ?1 LIMIT 200) ORDER BY t.scientific_name COLLATE NOCASE, tp.sort_order",
                      {content});
            bare_rows(b.bare,
                      "SELECT id, title, group_name, (SELECT COUNT(*) FROM taxon_topic x WHERE x.topic_id = topic.id "
                      "AND x.plain <> '') FROM topic WHERE title LIKE ?1 OR group_name LIKE ?1 ORDER BY (title LIKE "
                      "?2) DESC, sort_order LIMIT 6",
                      {contains, prefix});
            bare_rows(b.bare,
                      "SELECT m.id, m.caption, m.original_name, m.creator, m.media_type, (SELECT l.taxon_id FROM "
                      "media_link l JOIN taxon t ON t.id = l.taxon_id WHERE l.media_id = m.id AND t.deleted_at IS "
                      "NULL ORDER BY l.id LIMIT 1) FROM media m WHERE m.caption LIKE ?1 OR m.original_name LIKE ?1 "
                      "OR m.creator LIKE ?1 ORDER BY (m.caption LIKE ?2) DESC, m.id DESC LIMIT 6",
                      {contains, prefix});
        });
}
BENCHMARK(BM_TaxaGlobalSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// Compares the dashboard call with a list of separate statements: plain counts, the ten largest
// families, the filled texts per topic and the last eight changes. One iteration runs the whole
// list, so bare_ms is the cost of all of them together.
void BM_TaxaDashboard(benchmark::State& state) {
    auto& b = bench();
    // Pasted into the SQL as text because a bound parameter stands for one value and cannot supply
    // a whole IN list.
    const char* const species = "('species','subspecies','variety','form')";
    std::vector<std::string> counts = {
        "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL",
        fmt::format("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND rank IN {}", species),
        "SELECT COUNT(*) FROM topic WHERE excluded = 0",
        fmt::format("SELECT COUNT(*) FROM taxon_topic x JOIN taxon t ON t.id=x.taxon_id JOIN topic p ON "
                    "p.id=x.topic_id WHERE t.deleted_at IS NULL AND p.excluded=0 AND t.rank IN {} AND x.plain <> ''",
                    species),
        "SELECT COUNT(*) FROM media",
        "SELECT COUNT(*) FROM media WHERE license = ''",
        fmt::format("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND name_check_status = '' AND rank IN {}",
                    species),
        "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND name_check_status IN ('synonym','unknown')",
        "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND needs_review = 1",
        fmt::format("SELECT COUNT(*) FROM taxon t WHERE deleted_at IS NULL AND rank IN {} AND NOT EXISTS (SELECT 1 "
                    "FROM media_link m WHERE m.taxon_id = t.id)",
                    species),
        "SELECT COUNT(*) FROM glossary_term",
        "SELECT COUNT(*) FROM alt_name",
        "SELECT COUNT(*) FROM occurrence",
        "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NOT NULL",
        fmt::format("SELECT family, COUNT(*) c FROM taxon WHERE deleted_at IS NULL AND family <> '' AND rank IN {} "
                    "GROUP BY family COLLATE NOCASE ORDER BY c DESC LIMIT 10",
                    species),
        fmt::format("SELECT p.title, (SELECT COUNT(*) FROM taxon_topic x JOIN taxon t ON t.id=x.taxon_id WHERE "
                    "x.topic_id=p.id AND x.plain<>'' AND t.deleted_at IS NULL AND t.rank IN {}) FROM topic p WHERE "
                    "p.excluded = 0 ORDER BY p.sort_order",
                    species),
        "SELECT id, at, action, CASE entity WHEN 'takson' THEN 'entitas' ELSE entity END, entity_id, summary FROM "
        "change_log ORDER BY id DESC LIMIT 8",
    };
    compare(
        state, 500,
        [&] {
            auto r = tk::dashboard_stats_query(b.project->connection);
            if (!r) state.SkipWithError(r.error().text().c_str());
            benchmark::DoNotOptimize(r);
        },
        [&] {
            // The statements take no parameters, hence the empty list of texts.
            for (const auto& sql : counts) bare_rows(b.bare, sql, {});
        });
}
BENCHMARK(BM_TaxaDashboard)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
