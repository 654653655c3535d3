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
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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

// What a check found, before it is written as JSON: the report screen keeps
// the findings and asks for them a page at a time, since a large project can
// have hundreds of thousands of them.
struct QcOutcome {
    std::vector<QcIssue> issues;  // sorted (qc_issues_sort)
    uint64_t checked = 0;
    uint64_t no_coords = 0;
    double buffer_km = 0;
    double outlier_km = 0;
    OrderedJson marine = OrderedJson::array();
    OrderedJson land_manual = OrderedJson::array();
};

// The check itself; `threads` 0 chooses by the number of records, 1 runs
// all on the caller's thread (calling `progress` every 25 records).
Result<QcOutcome> occurrence_quality_run(db::Connection& conn, const QcProgress& progress, double buffer_km,
                                         double outlier_km, unsigned threads = 0);

// The whole report: issues, checked, noCoords, bufferKm, outlierKm, marine,
// landManual.
OrderedJson qc_report_json(const QcOutcome& outcome);
// The report without its findings, which `check` names for qc_issues_page:
// the same keys less issues, plus check, issueCount and kindCounts (the
// number of findings of each kind that occurs, keys in byte order).
OrderedJson qc_summary_json(const QcOutcome& outcome, uint64_t check);

// The findings of one check, kept for paging.
struct QcFindings {
    uint64_t check = 0;
    std::filesystem::path folder;  // the project checked
    std::vector<QcIssue> issues;
};

// Page sizes as asked, within bounds: 200 when none is given, at most 2000.
int64_t qc_page_limit(int64_t limit);

// One page of the findings in report order, of one kind or (kind empty) of
// all: check, issues, offset and total (the number of findings of that kind).
OrderedJson qc_issues_page(const QcFindings& findings, std::string_view kind, int64_t offset, int64_t limit);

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
