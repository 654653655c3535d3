#include "db/bulk_fill.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tk::db {

namespace {

// Index names come from the file's own schema; quoted so any name works.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

Result<PausedIndexes> bulk_indexes_pause(Connection& conn, const std::vector<std::string>& tables,
                                         const std::vector<std::string>& keep) {
    if (!conn.in_transaction()) return fail("Indeks hanya bisa dijeda di dalam transaksi");
    PausedIndexes paused;
    std::vector<std::string> names;
    {
        TK_ASSIGN(auto st, conn.prepare("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 "
                                        "AND sql IS NOT NULL ORDER BY rowid"));
        for (const auto& table : tables) {
            st.bind(1, table);
            TK_TRY(st.each_row([&](const Stmt& row) -> Status {
                TK_ASSIGN(auto name, row.text(0));
                TK_ASSIGN(auto sql, row.text(1));
                if (std::find(keep.begin(), keep.end(), name) != keep.end()) return {};
                names.push_back(std::move(name));
                paused.create_sql.push_back(std::move(sql));
                return {};
            }));
            TK_TRY(st.reset());
        }
    }
    TK_ASSIGN(auto has_stats, conn.query_int("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'sqlite_stat1'"));
    if (has_stats.value_or(0) != 0) {
        TK_ASSIGN(auto st, conn.prepare("SELECT tbl, idx, stat FROM sqlite_stat1 WHERE idx = ?1"));
        for (const auto& name : names) {
            st.bind(1, name);
            TK_TRY(st.each_row([&](const Stmt& row) -> Status {
                std::vector<std::string> figures(3);
                for (int i = 0; i < 3; ++i) {
                    TK_ASSIGN(auto text, row.opt_text(i));
                    figures[static_cast<size_t>(i)] = text.value_or("");
                }
                paused.stats.push_back(std::move(figures));
                return {};
            }));
            TK_TRY(st.reset());
        }
    }
    for (const auto& name : names) TK_TRY(conn.exec(fmt::format("DROP INDEX {}", quoted(name))));
    return paused;
}

Result<PausedIndexes> taxa_fill_indexes_pause(Connection& conn, bool names_in_memory) {
    // The partial indexes of flags a new row never has (a name-check result,
    // review, exclusion) cost a fill nothing to keep, while building each
    // again costs a scan of the whole table. Those whose condition is a list
    // of three or more words (the changed names, the threatened categories)
    // are the exception: the engine makes a temporary table of the list for
    // every row written, which cost a fill of 100,000 taxa 0.3 s against
    // 0.1 s for building both again.
    std::vector<std::string> keep = {"fast_taxon_live_name", "idx_taxon_sort",     "idx_alt_taxon",
                                      "fast_taxon_problem",   "fast_taxon_review",  "fast_taxon_excluded"};
    if (names_in_memory) {
        std::erase(keep, std::string("fast_taxon_live_name"));
        return bulk_indexes_pause(conn, {"taxon", "alt_name", "taxon_topic"}, keep);
    }
    // Name look-ups (always of live taxa) go through the live-name index;
    // the plain one is kept only in a file without it.
    TK_ASSIGN(auto live_name,
              conn.query_int("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND name = 'fast_taxon_live_name'"));
    if (live_name.value_or(0) == 0) keep.push_back("idx_taxon_name");
    return bulk_indexes_pause(conn, {"taxon", "alt_name", "taxon_topic"}, keep);
}

Status bulk_indexes_restore(Connection& conn, const PausedIndexes& paused) {
    for (const auto& sql : paused.create_sql) TK_TRY(conn.exec(sql));
    if (paused.stats.empty()) return {};
    {
        TK_ASSIGN(auto st, conn.prepare("INSERT INTO sqlite_stat1(tbl, idx, stat) SELECT ?1, ?2, ?3 "
                                        "WHERE NOT EXISTS (SELECT 1 FROM sqlite_stat1 WHERE tbl = ?1 AND idx = ?2)"));
        for (const auto& figures : paused.stats) {
            st.bind(1, figures[0]).bind(2, figures[1]).bind(3, figures[2]);
            TK_TRY(st.run());
            TK_TRY(st.reset());
        }
    }
    // The planner reads the statistics when it loads the schema.
    return conn.exec("ANALYZE sqlite_schema");
}

}  // namespace tk::db
