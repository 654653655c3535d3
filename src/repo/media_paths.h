// The stored file of a media item, for code that serves or draws from it
// without needing the whole record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// The item's file path below the project's media folder; none when no row
// has the id.
Result<std::optional<std::string>> media_stored_path_load(db::Connection& conn, int64_t id);

}  // namespace tk
