// Reading the project's journal of edits back: newest first, for the whole
// project or for one taxon (its own edits and those of its contents).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct ChangeLogEntry {
    int64_t id = 0;
    std::string at;  // as stored: SQLite datetime('now'), UTC
    std::string action;
    std::string entity;  // the older word "takson" reads as "entitas"
    std::optional<int64_t> entity_id;
    std::string summary;
};

Result<ChangeLogEntry> change_log_row_next(const db::Stmt& st);

// A negative limit gives every row, 0 none.
Result<std::vector<ChangeLogEntry>> change_log_query(db::Connection& conn, std::optional<int64_t> taxon_id,
                                                     int64_t limit);

constexpr auto record_fields(std::type_identity<ChangeLogEntry>) {
    using E = ChangeLogEntry;
    return std::make_tuple(field("id", &E::id), field("at", &E::at), field("action", &E::action),
                           field("entity", &E::entity), field("entityId", &E::entity_id),
                           field("summary", &E::summary));
}

OrderedJson change_log_to_json(const std::vector<ChangeLogEntry>& entries);

}  // namespace tk
