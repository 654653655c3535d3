// For one bulk fill inside a transaction (generated test rows, a large table
// import): the secondary indexes of the filled tables are dropped first and
// built once at the end. Building an index from the finished table sorts its
// rows once; keeping it up to date costs a random insertion into every index
// for every row, which is most of the fill's time on a table with many
// indexes. A rollback brings the indexes back with everything else.
#pragma once

#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk::db {

struct PausedIndexes {
    std::vector<std::string> create_sql;  // as stored, in schema order
    // Planner statistics of the dropped indexes (table, index, figures):
    // dropping an index deletes them, and without them the planner misjudges
    // the big lists.
    std::vector<std::vector<std::string>> stats;
};

// Drops every index of `tables` that was created by a statement (not the
// primary keys and unique constraints) except those named in `keep`, which
// the fill itself looks rows up by. Must run inside the caller's transaction.
Result<PausedIndexes> bulk_indexes_pause(Connection& conn, const std::vector<std::string>& tables,
                                         const std::vector<std::string>& keep);

// The same for a fill of taxa with their alternative names and contents:
// kept are the lookups such a fill makes (a live taxon by name, the next
// sort position, a taxon's alternative names) and the partial indexes no
// new row enters. A fill that finds taxa by name from memory
// (`names_in_memory`) lets the live-name index go too.
Result<PausedIndexes> taxa_fill_indexes_pause(Connection& conn, bool names_in_memory = false);

// Builds the dropped indexes again and puts their statistics back.
Status bulk_indexes_restore(Connection& conn, const PausedIndexes& paused);

}  // namespace tk::db
