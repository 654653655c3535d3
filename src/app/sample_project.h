// The sample project: twelve Indonesian species with their classification,
// names, descriptions, two subsets, a reference and four glossary terms, so
// that a new user has something real to look at and try the program on.
#pragma once

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// Fills a fresh project (the eight default topics and at least one glossary
// set) in one transaction, joining the caller's when one is open. Any failure
// rolls the whole sample back, the title setting included.
Status project_sample_fill(db::Connection& conn);

}  // namespace tk
