// The occurrence quality check: reads every record of the live taxa and
// lists the suspicious ones (coordinates out of range or at 0, 0, a land
// species at sea, a country code that does not match the point, whole
// degrees, exact duplicates, points far from every other place of their
// species). It only reads the project.
//
// The first pass looks at each record alone and runs on several threads for
// large projects; the findings are put back in record order, so the report
// is the same as from one thread. The second pass looks at each species'
// records together.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

struct QcOpts {
    double buffer_km = 10;    // farther than this from land is at sea
    double outlier_km = 1500; // nearest other place farther than this is an outlier
};
// Keys bufferKm, outlierKm; a missing key keeps its default.
Status read_json(const Json& j, QcOpts& out);

struct QcIssue {
    int64_t occurrence_id = 0;
    int64_t taxon_id = 0;
    std::string scientific_name;
    std::string kind;      // rentang, nol, laut, negara, bulat, duplikat, pencilan
    std::string severity;  // galat, periksa, info
    std::string detail;
    double latitude = 0;
    double longitude = 0;
    std::string country_code;
    std::string locality;
    std::string source;
};
OrderedJson to_json(const QcIssue& issue);

// Stable: severity (galat, periksa, then the rest), scientific name by
// bytes, occurrence id.
void qc_issues_sort(std::vector<QcIssue>& issues);

// Called with (records done, records total); a failure ends the check.
using QcProgress = std::function<Status(uint64_t done, uint64_t total)>;

// The report as JSON: issues, checked, noCoords, bufferKm, outlierKm,
// marine, landManual. Fails when the records or the country regions cannot
// be read, or when `progress` fails.
Result<OrderedJson> occurrence_quality_check(db::Connection& conn, const QcProgress& progress, double buffer_km,
                                             double outlier_km);

// The same with the number of threads of the first pass fixed (1: all on
// the caller's thread, calling `progress` every 25 records).
Result<OrderedJson> occurrence_quality_check_threads(db::Connection& conn, const QcProgress& progress,
                                                     double buffer_km, double outlier_km, unsigned threads);

}  // namespace tk
