// What the big lists need from a project file beyond the version-1 layout:
// a few partial indexes for the status filters and a baseline of planner
// statistics. Both are invisible to older versions of the program (an index
// is never required to read a table, and the statistics only guide the
// planner), so files stay readable by them.
#pragma once

#include "db/connection.h"
#include "lib/error.h"

namespace tk::db {

// Creates what is missing; a file that already has it is left unchanged.
Status query_support_ensure(Connection& conn);

}  // namespace tk::db
