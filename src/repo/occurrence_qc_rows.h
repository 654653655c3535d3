// The one read of the occurrence quality check: every record of a live
// taxon with the taxon's name and the classification columns that decide
// whether it is a marine taxon, in order of scientific name, then record id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

struct QcRow {
    int64_t occurrence_id = 0;
    int64_t taxon_id = 0;
    std::string scientific_name;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::string country_code;  // NULL reads as empty, as do the next three
    std::string locality;
    std::string event_date;
    std::string source;
    std::string phylum;
    std::string class_name;
    std::string order;
    std::string family;
    std::string genus;
};

// Calls `each` for every row; the first failure (of the read, of a column of
// an unexpected type, or of `each`) ends the walk and is answered.
Status qc_rows_each(db::Connection& conn, const std::function<Status(QcRow&&)>& each);

}  // namespace tk
