// Counts the home page needs, kept up to date by triggers in the project file
// instead of being counted from millions of rows on every visit.
//
// The triggers live in the file, so every program that writes it (another
// version of Tanakora, the sqlite3 shell, an import script) keeps the counts
// true without knowing about them. Two kinds of write still slip past a
// trigger: a REPLACE that deletes a row (delete triggers do not fire for it
// unless recursive triggers are on) and a write made with triggers switched
// off. Both change how many rows a table holds without the matching trigger,
// so the counts also keep the row count of every table they follow; when one
// differs from the table's real count, or a trigger is missing or altered,
// the counts are not trusted and are counted again from the tables.
//
// Older versions see three extra tables and some triggers they never read;
// the triggers keep working under them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk::db {

struct KeptCounts {
    int64_t taxa = 0;            // live taxa
    int64_t species = 0;         // live species-level taxa
    int64_t trash = 0;           // taxa in the trash
    int64_t unchecked = 0;       // live species-level taxa never name-checked
    int64_t name_problems = 0;   // live taxa checked as synonym or unknown
    int64_t review = 0;          // live taxa marked for review
    int64_t no_media = 0;        // live species-level taxa without a media link
    int64_t media = 0;
    int64_t media_no_license = 0;
    int64_t alt_names = 0;
    int64_t terms = 0;
    int64_t occurrences = 0;
    int64_t threatened = 0;  // live taxa of IUCN category CR, EN or VU
};

// Creates the count tables and triggers where they are missing or differ
// from this version's, and counts everything once when it did.
Status kept_counts_ensure(Connection& conn);

// True when the counts can be trusted: every trigger is in place as written
// and every table holds as many rows as its kept count says.
Result<bool> kept_counts_valid(Connection& conn);

// Counts everything again from the tables, in one transaction.
Status kept_counts_recount(Connection& conn);

// Puts back what is missing or altered and counts everything again.
Status kept_counts_repair(Connection& conn);

// For one bulk fill inside a transaction: the triggers are dropped, and
// kept_counts_repair at its end counts once instead of once per row. A
// rollback brings the triggers back with everything else.
Status kept_counts_pause(Connection& conn);

Result<KeptCounts> kept_counts_read(Connection& conn);

// A count that only a write can change (the matches of a filter), kept for
// this connection under `key`: `count` runs unless the same key was counted
// while the file stood as it stands now, no write of this connection or
// another, no change of the schema since. Paging through one filter counts
// it once.
Result<int64_t> count_remembered(Connection& conn, const std::string& key,
                                 const std::function<Result<int64_t>()>& count);

}  // namespace tk::db
