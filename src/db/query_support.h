// What the big lists need from a project file beyond the version-1 layout:
// a few partial indexes for the status filters, triggers that keep the
// search index to live taxa, and a baseline of planner statistics. All are
// invisible to older versions of the program (an index is never required to
// read a table, the triggers only remove search rows that version would
// remove too, and the statistics only guide the planner), so files stay
// readable and writable by them.
#pragma once

#include "db/connection.h"
#include "lib/error.h"

namespace tk::db {

// Creates what is missing; a file that already has it is left unchanged.
Status query_support_ensure(Connection& conn);

// True when every row of the search index belongs to a live taxon, so the
// number of a text's matches is the number of live taxa it matches: the
// guarding triggers are in place as written and no taxon in the trash kept
// its row. False says nothing is known; the caller looks at the taxa.
Result<bool> search_rows_live_only(Connection& conn);

}  // namespace tk::db
