// Repairs run on every open, after the schema script and before the version
// stamp. Each pass looks for work with a read-only query first and does
// nothing when it finds none.
#pragma once

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

Status db_repair_run(db::Connection& conn);

}  // namespace tk
