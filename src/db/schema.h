// The project database layout, version 1, and the schema step every open runs.
#pragma once

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

inline constexpr int kSchemaVersion = 1;

// The schema script: only CREATE ... IF NOT EXISTS statements, so it adds what
// is missing and never drops or alters anything.
extern const char* const kSchemaScript;

// Refuses a file made by a newer version, creates what is missing, runs the
// repair passes and stamps the version.
Status db_migrate(db::Connection& conn);

}  // namespace tk
