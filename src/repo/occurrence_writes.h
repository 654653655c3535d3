// Every write of the occurrence table, and the small reads the occurrence
// import asks once per row. `occurrence_upsert` is the one writer of records:
// the occurrences tab, the table import, the online download and the XML
// import all store through it, so the range check holds for all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

inline constexpr const char* kCoordinatesOutOfRange = "Koordinat di luar rentang yang valid";

// Stores one record on `conn`, joining any transaction the caller holds:
// id 0 inserts and answers the new row id, any other id updates that row
// (never its taxon) and answers the id; an id no row has fails, naming it. A latitude
// beyond ±90 or a longitude beyond ±180, alone or in a pair, or a coordinate
// that is no number, is refused before anything is written. An empty basis
// is stored as "HumanObservation". Writes no change-log row.
Result<int64_t> occurrence_upsert(db::Connection& conn, const Occurrence& o);

// The duplicate test and the store of one import, each prepared once for
// all its rows: the same checks and statements as `occurrence_exists` and
// `occurrence_upsert`, without finding them in the connection's cache a
// million times. The connection must outlive it.
class OccurrenceWriter {
public:
    static Result<OccurrenceWriter> prepare(db::Connection& conn);
    Result<int64_t> upsert(const Occurrence& o);
    Result<bool> exists(int64_t taxon_id, std::optional<double> latitude, std::optional<double> longitude,
                        std::string_view event_date, std::string_view catalog_number, std::string_view locality);

private:
    OccurrenceWriter(db::Connection& conn, db::Stmt insert, db::Stmt exists)
        : conn_(&conn), insert_(std::move(insert)), exists_(std::move(exists)) {}
    db::Connection* conn_;
    db::Stmt insert_;
    db::Stmt exists_;
};

// Deletes one record; an id no row has fails, naming it.
Status occurrence_delete(db::Connection& conn, int64_t id);

// Deletes the records in one transaction (joining the caller's), skipping
// ids no row has, and writes one change-log row per affected taxon in
// ascending taxon id. Answers the number of records deleted. On a failure
// nothing of the batch remains.
Result<int64_t> occurrence_delete_many(db::Connection& conn, const std::vector<int64_t>& ids);

// Whether the taxon already has a record with exactly these coordinates
// (none matching none), date, catalogue number and locality.
Result<bool> occurrence_exists(db::Connection& conn, int64_t taxon_id, std::optional<double> latitude,
                               std::optional<double> longitude, std::string_view event_date,
                               std::string_view catalog_number, std::string_view locality);

// The live taxon whose synonym or misapplied name equals `name` (ASCII case
// ignored), or none.
Result<std::optional<int64_t>> taxon_find_by_other_name(db::Connection& conn, std::string_view name);

// The scientific names of all live taxa, in row order.
Result<std::vector<std::string>> live_scientific_names(db::Connection& conn);

}  // namespace tk
