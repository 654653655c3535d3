/*
 * Checks occurrence records for implausible coordinates and turns the findings into JSON. A first
 * pass judges each record alone against the land and country polygons; a second takes the records
 * that passed the range and zero tests, grouped by taxon, and looks for duplicates and isolated
 * points. Both passes can be split into blocks over several threads, which share the loaded
 * records read-only and write to one result vector per block. Those vectors are joined in block
 * order and then sorted, so the number of threads does not change the report. The report, summary
 * and page functions only format a finished outcome.
 */
#include "occurrences/occurrence_qc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <thread>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "geo/land_polygons.h"
#include "geo/map_regions.h"
#include "occurrences/marine_taxa.h"

namespace tk {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kProgressEvery = 25;
// Records per block of the threaded first pass (a multiple of 25, so every
// progress call still falls on a multiple of 25).
constexpr size_t kBlockRecords = 2500;
// Below this many records one thread is quicker than starting more.
constexpr size_t kThreadedFrom = 20000;
// Caps only the automatic choice; a thread count given by the caller is used as it is.
constexpr unsigned kMaxThreads = 4;
// Points closer than this share a place in the outlier test.
constexpr double kSamePlaceKm = 1.0;
// At sea farther than this is an error, not a question.
constexpr double kSeaErrorKm = 50.0;

// JSON has no NaN or infinity, and a record with such a coordinate does reach the report as a
// range finding.
OrderedJson finite_or_null(double v) { return std::isfinite(v) ? OrderedJson(v) : OrderedJson(nullptr); }

// The finding is filled by position, so this order must follow the order of QcIssue's members.
QcIssue issue_of(const QcRecord& r, const char* kind, const char* severity, std::string detail) {
    return QcIssue{r.occurrence_id, r.taxon_id, r.scientific_name, kind, severity, std::move(detail),
                   r.latitude,     r.longitude, r.country_code,    r.locality, r.source};
}

// Holds references only, so both region lists must outlive it. `run` changes nothing but `out` and
// the threads can share one object, as long as each block has its own `out`.
struct FirstPass {
    const std::vector<MapRegion>& countries;
    const std::vector<MapRegion>& land;
    double buffer_km;

    // Appends the record's findings; answers whether the record stays out
    // of the second pass (out of range, or at 0, 0).
    bool run(const QcRecord& r, std::vector<QcIssue>& out) const {
        const double lat = r.latitude, lon = r.longitude;
        // Written as negated comparisons so that NaN counts as out of range: NaN <= 90 is false.
        // This also keeps NaN out of the rounding and distances of the second pass.
        if (!(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180)) {
            out.push_back(issue_of(r, "rentang", "galat", fmt::format("Koordinat di luar rentang ({:.4f}, {:.4f})", lat, lon)));
            return true;
        }
        if (lat == 0 && lon == 0) {
            out.push_back(issue_of(r, "nol", "galat", "Koordinat 0, 0 — kemungkinan isian kosong"));
            return true;
        }
        // A marine taxon gets distance 0, which is never above a non-negative buffer, so it skips
        // the land search and the sea finding. Note that `region_locate` takes longitude first.
        const double d = r.marine ? 0.0 : region_locate(land, lon, lat).km;
        if (d > buffer_km) {
            const RegionHit country = region_locate(countries, lon, lat);
            const std::string suffix = country.region ? fmt::format(" ({})", country.region->name) : std::string();
            // This value marks a search that found no land, so there is no distance to print; the
            // message gives the search radius instead.
            if (d == kNoRegionKm) {
                out.push_back(issue_of(r, "laut", "galat",
                                       fmt::format("Di laut, lebih dari {} km dari daratan — tidak wajar untuk spesies darat",
                                                   static_cast<int>(kRegionSearchKm))));
            } else {
                // With a buffer of 5 km, a point 30 km out is "periksa" and one 50.1 km out is
                // "galat"; exactly 50 km is still "periksa".
                out.push_back(issue_of(
                    r, "laut", d > kSeaErrorKm ? "galat" : "periksa",
                    fmt::format("Di laut, ±{:.0f} km dari daratan terdekat{} — tidak wajar untuk spesies darat", d, suffix)));
            }
        } else if (!r.country_code.empty() && !r.marine) {
            // Reached only within the buffer of land and with a country code on the record. The
            // nearest country counts only if it too lies within the buffer, and the codes are
            // compared exactly, so a difference in letter case is a mismatch.
            const RegionHit country = region_locate(countries, lon, lat);
            if (country.region && country.km <= buffer_km && country.region->code != r.country_code)
                out.push_back(issue_of(r, "negara", "periksa",
                                       fmt::format("Kode negara {}, tetapi koordinatnya di {} ({})", r.country_code,
                                                   country.region->name, country.region->code)));
        }
        // Both coordinates must be whole: -7, 110 is reported, -7, 110.5 is not. This test runs
        // after the sea and country tests whatever they found, so one record can carry two
        // findings.
        if (lat - std::trunc(lat) == 0 && lon - std::trunc(lon) == 0)
            out.push_back(issue_of(r, "bulat", "info", "Koordinat bilangan bulat — presisi rendah (±100 km)"));
        // A record with findings from the tests above still takes part in the duplicate and
        // outlier tests.
        return false;
    }
};

// Great-circle distance in km on a sphere of diameter 12742 km.
double haversine_km(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = lat1 * kPi / 180, p2 = lat2 * kPi / 180;
    double dl = lon1 * kPi / 180 - lon2 * kPi / 180;
    // Takes the short way round the 180° meridian: longitudes 179.9 and -179.9 differ by 359.8°,
    // which becomes 0.2°. The lost sign does not matter, since the sine is squared below.
    if (std::fabs(dl) > kPi) dl = 2 * kPi - std::fabs(dl);
    const double sp = std::sin((p1 - p2) / 2), sl = std::sin(dl / 2);
    return 12742 * std::asin(std::sqrt(sp * sp + std::cos(p1) * std::cos(p2) * sl * sl));
}

// The second pass over one species' records (in record order).
void species_pass(const std::vector<QcRecord>& records, const std::vector<size_t>& group, double outlier_km,
                  std::vector<QcIssue>& out) {
    // Coordinates are keyed to five decimals, about a metre, and dates as text, so two records
    // without a date match as well: -7.250001 and -7.250004 both give -725000. The date is a view
    // into `records`, which must stay unchanged while the map lives.
    std::map<std::tuple<long long, long long, std::string_view>, int64_t> first_of_key;
    for (size_t idx : group) {
        const QcRecord& r = records[idx];
        auto key = std::make_tuple(std::llround(r.latitude * 100000), std::llround(r.longitude * 100000),
                                   std::string_view(r.event_date));
        // The entry keeps the first record's id, so a third copy also points to the first, not to
        // the second.
        auto [it, fresh] = first_of_key.try_emplace(key, r.occurrence_id);
        if (!fresh)
            out.push_back(issue_of(r, "duplikat", "info",
                                   fmt::format("Sama persis (koordinat & tanggal) dengan catatan #{}", it->second)));
    }

    // Places are founded in record order and never moved: a record joins the
    // first place closer than 1 km.
    std::vector<size_t> places;
    // Only founders are compared, so the result depends on record order. For points in a line at
    // 0, 0.8 and 1.6 km, the second joins the first, while the third founds its own place although
    // the second is only 0.8 km away.
    for (size_t idx : group) {
        const QcRecord& r = records[idx];
        bool joined = false;
        for (size_t founder : places)
            if (haversine_km(r.latitude, r.longitude, records[founder].latitude, records[founder].longitude) <
                kSamePlaceKm) {
                joined = true;
                break;
            }
        if (!joined) places.push_back(idx);
    }
    // The outlier test needs five separate places, not five records: twenty records at four places
    // are not tested.
    if (places.size() < 5) return;
    for (size_t idx : group) {
        const QcRecord& r = records[idx];
        double nearest = std::numeric_limits<double>::max();
        for (size_t founder : places) {
            const double d = haversine_km(r.latitude, r.longitude, records[founder].latitude, records[founder].longitude);
            // Founders closer than 1 km, the record's own place among them, are skipped; otherwise
            // the nearest distance would usually be about 0. If every founder is that close,
            // `nearest` keeps its starting value and the test below reports nothing.
            if (d >= kSamePlaceKm && d < nearest) nearest = d;
        }
        if (nearest < std::numeric_limits<double>::max() && nearest > outlier_km)
            out.push_back(issue_of(r, "pencilan", "periksa",
                                   fmt::format("±{:.0f} km dari titik terdekat lain spesies ini", nearest)));
    }
}

// Any text other than the two named here ranks last, together with "info".
int severity_rank(const std::string& s) {
    if (s == "galat") return 0;
    if (s == "periksa") return 1;
    return 2;
}

// Runs `work(block)` for every block on `threads` threads; only the
// caller's thread calls `progress`, at the start of each block it takes.
// The first failure of `progress` stops every thread before its next block.
template <class Work>
Status blocks_run(size_t records, size_t block_size, unsigned threads, const QcProgress& progress, Work work) {
    // Rounds up, so a partial last block counts: 20001 records in blocks of 2500 make 9. With no
    // records there are no blocks and `progress` is not called.
    const size_t blocks = (records + block_size - 1) / block_size;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto worker = [&] {
        // `fetch_add` gives each block number to one thread only. The counter may run past
        // `blocks`, which merely ends the loops.
        for (size_t b; !stop.load() && (b = next.fetch_add(1)) < blocks;) work(b);
    };
    // Declared after the counter, the flag and the worker that the threads refer to, so that if
    // the code below throws, the threads are joined before those objects are destroyed.
    std::vector<std::jthread> helpers;
    // The caller's thread works too, so four threads mean three helpers, and two blocks need only
    // one.
    for (unsigned t = 1; t < threads && t < blocks; ++t) helpers.emplace_back(worker);
    Status outcome;
    for (size_t b; !stop.load() && (b = next.fetch_add(1)) < blocks;) {
        // The position is the start of the block just taken, not a count of finished records; it
        // rises from call to call but may skip blocks the helpers took.
        if (auto p = progress(b * block_size, records); !p) {
            outcome = std::move(p);
            stop = true;
            break;
        }
        work(b);
    }
    // The caller reads the blocks' results right after the return, so every helper must have
    // finished by then.
    helpers.clear();  // joins
    return outcome;
}

}  // namespace

// The values are read straight into `out` and checked afterwards, so `out` may hold refused
// distances when this fails.
Status read_json(const Json& j, QcOpts& out) {
    TK_TRY(JsonFields(j, "QcOpts").read("bufferKm", out.buffer_km).read("outlierKm", out.outlier_km).status());
    // A negative distance would mark every coastal point as at sea or every
    // point as an outlier: the check would answer, and answer wrongly.
    for (auto [key, value] : {std::pair{"bufferKm", out.buffer_km}, std::pair{"outlierKm", out.outlier_km}})
        if (!std::isfinite(value) || value < 0)
            return fail(fmt::format("struct QcOpts: kolom `{}`: jarak harus berupa bilangan tidak negatif (km), bukan {}",
                                    key, value));
    return {};
}

// A finding is assembled here rather than from a record, so its keys come
// out in byte order like every other assembled answer.
OrderedJson to_json(const QcIssue& i) {
    return OrderedJson{{"countryCode", i.country_code},
                       {"detail", i.detail},
                       {"kind", i.kind},
                       {"latitude", finite_or_null(i.latitude)},
                       {"locality", i.locality},
                       {"longitude", finite_or_null(i.longitude)},
                       {"occurrenceId", i.occurrence_id},
                       {"scientificName", i.scientific_name},
                       {"severity", i.severity},
                       {"source", i.source},
                       {"taxonId", i.taxon_id}};
}

// Severity first, then name by bytes, then record id. The stable sort keeps equal findings of one
// record in the order they were made, so a country finding stays ahead of an outlier finding.
void qc_issues_sort(std::vector<QcIssue>& issues) {
    std::stable_sort(issues.begin(), issues.end(), [](const QcIssue& a, const QcIssue& b) {
        const int ra = severity_rank(a.severity), rb = severity_rank(b.severity);
        if (ra != rb) return ra < rb;
        if (a.scientific_name != b.scientific_name) return a.scientific_name < b.scientific_name;
        return a.occurrence_id < b.occurrence_id;
    });
}

Result<OrderedJson> occurrence_quality_check(db::Connection& conn, const QcProgress& progress, double buffer_km,
                                             double outlier_km) {
    // Zero leaves the number of threads to the run.
    return occurrence_quality_check_threads(conn, progress, buffer_km, outlier_km, 0);
}

Result<OrderedJson> occurrence_quality_check_threads(db::Connection& conn, const QcProgress& progress,
                                                     double buffer_km, double outlier_km, unsigned threads) {
    TK_ASSIGN(QcOutcome outcome, occurrence_quality_run(conn, progress, buffer_km, outlier_km, threads));
    return qc_report_json(outcome);
}

Result<QcOutcome> occurrence_quality_run(db::Connection& conn, const QcProgress& progress, double buffer_km,
                                         double outlier_km, unsigned threads) {
    TK_ASSIGN(QcRecords loaded, qc_records_load(conn));
    TK_ASSIGN(MapRegionList countries, map_regions_load("country"));
    const std::vector<MapRegion>& land = land_polygons();
    const std::vector<QcRecord>& records = loaded.records;
    const size_t n = records.size();
    // `hardware_concurrency` may return 0 when the number is unknown; the clamp turns that into 1,
    // and 16 into 4.
    if (threads == 0)
        threads = n < kThreadedFrom ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);

    const FirstPass first{*countries, land, buffer_km};
    // Must not become vector<bool>: its elements share bytes, and threads writing neighbouring
    // records at a block's edge would race.
    std::vector<char> left_out(n, 0);
    std::vector<QcIssue> issues;
    if (threads <= 1) {
        for (size_t i = 0; i < n; ++i) {
            if (i % kProgressEvery == 0) TK_TRY(progress(i, n));
            left_out[i] = first.run(records[i], issues);
        }
    } else {
        const size_t blocks = (n + kBlockRecords - 1) / kBlockRecords;
        // Only the thread that took a block writes to its vector, so no lock is needed.
        std::vector<std::vector<QcIssue>> found(blocks);
        TK_TRY(blocks_run(n, kBlockRecords, threads, progress, [&](size_t b) {
            const size_t end = std::min(n, (b + 1) * kBlockRecords);
            for (size_t i = b * kBlockRecords; i < end; ++i) left_out[i] = first.run(records[i], found[b]);
        }));
        for (auto& block : found) std::move(block.begin(), block.end(), std::back_inserter(issues));
    }
    // The last call to `progress`, and so the last point where it can stop the run; with no
    // records it is the only one.
    TK_TRY(progress(n, n));

    // Species in order of their first record; the final sort hides the order.
    std::unordered_map<int64_t, size_t> group_of;
    // Each group holds positions in `records`, not ids: taxa 7, 3, 7 give the groups {0, 2} and
    // {1}.
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < n; ++i) {
        if (left_out[i]) continue;
        auto [it, fresh] = group_of.try_emplace(records[i].taxon_id, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    if (threads <= 1 || groups.size() < 2) {
        for (const auto& g : groups) species_pass(records, g, outlier_km, issues);
    } else {
        constexpr size_t kGroupsPerBlock = 64;
        const size_t blocks = (groups.size() + kGroupsPerBlock - 1) / kGroupsPerBlock;
        std::vector<std::vector<QcIssue>> found(blocks);
        // `blocks_run` counts species here, where the earlier calls counted records, so the
        // caller's `progress` is not passed on.
        const QcProgress quiet = [](uint64_t, uint64_t) -> Status { return {}; };
        TK_TRY(blocks_run(groups.size(), kGroupsPerBlock, threads, quiet, [&](size_t b) {
            const size_t end = std::min(groups.size(), (b + 1) * kGroupsPerBlock);
            for (size_t g = b * kGroupsPerBlock; g < end; ++g) species_pass(records, groups[g], outlier_km, found[b]);
        }));
        for (auto& block : found) std::move(block.begin(), block.end(), std::back_inserter(issues));
    }

    const auto flags = marine_flags_load(conn);
    OrderedJson marine = OrderedJson::array();
    std::unordered_map<int64_t, bool> listed;
    for (const QcRecord& r : records) {
        auto reason = loaded.marine_reasons.find(r.taxon_id);
        // The reason is looked up first, so `listed` takes only marine taxa and lets each through
        // once, at its first record. Records left out of the second pass count here too.
        if (reason == loaded.marine_reasons.end() || !listed.try_emplace(r.taxon_id, true).second) continue;
        auto mark = flags.find(r.taxon_id);
        marine.push_back(OrderedJson{{"manual", mark != flags.end() && mark->second},
                                     {"reason", reason->second},
                                     {"scientificName", r.scientific_name},
                                     {"taxonId", r.taxon_id}});
    }
    // Built from the flags alone, so a taxon without any loaded record can appear here, unlike in
    // the marine list.
    OrderedJson land_manual = OrderedJson::array();
    for (const auto& [id, is_marine] : flags)
        if (!is_marine) land_manual.push_back(id);

    qc_issues_sort(issues);
    QcOutcome out;
    out.issues = std::move(issues);
    // Includes the records left out of the second pass.
    out.checked = static_cast<uint64_t>(n);
    out.no_coords = loaded.no_coords;
    out.buffer_km = buffer_km;
    out.outlier_km = outlier_km;
    out.marine = std::move(marine);
    out.land_manual = std::move(land_manual);
    return out;
}

namespace {

// The keys every form of the report shares, into `report` in byte order
// around the ones the caller puts in between.
void report_common(const QcOutcome& o, OrderedJson& report) {
    report["bufferKm"] = finite_or_null(o.buffer_km);
    report["checked"] = o.checked;
}

}  // namespace

OrderedJson qc_report_json(const QcOutcome& o) {
    OrderedJson report = OrderedJson::object();
    report_common(o, report);
    report["issues"] = json_array_of(o.issues, [](const QcIssue& i) { return to_json(i); });
    report["landManual"] = o.land_manual;
    report["marine"] = o.marine;
    report["noCoords"] = o.no_coords;
    report["outlierKm"] = finite_or_null(o.outlier_km);
    return report;
}

OrderedJson qc_summary_json(const QcOutcome& o, uint64_t check) {
    // The map puts the kinds in byte order; a kind without findings has no key at all.
    std::map<std::string, uint64_t> kinds;
    for (const QcIssue& i : o.issues) ++kinds[i.kind];
    OrderedJson counts = OrderedJson::object();
    for (const auto& [kind, count] : kinds) counts[kind] = count;
    OrderedJson report = OrderedJson::object();
    report_common(o, report);
    report["check"] = check;
    report["issueCount"] = static_cast<uint64_t>(o.issues.size());
    report["kindCounts"] = std::move(counts);
    report["landManual"] = o.land_manual;
    report["marine"] = o.marine;
    report["noCoords"] = o.no_coords;
    report["outlierKm"] = finite_or_null(o.outlier_km);
    return report;
}

// Zero or less gives 200, 50 stays 50, and 5000 becomes 2000.
int64_t qc_page_limit(int64_t limit) {
    if (limit <= 0) return 200;
    return std::min<int64_t>(limit, 2000);
}

OrderedJson qc_issues_page(const QcFindings& findings, std::string_view kind, int64_t offset, int64_t limit) {
    const uint64_t start = offset < 0 ? 0 : static_cast<uint64_t>(offset);
    const uint64_t wanted = static_cast<uint64_t>(qc_page_limit(limit));
    OrderedJson page = OrderedJson::array();
    uint64_t total = 0;
    for (const QcIssue& i : findings.issues) {
        if (!kind.empty() && i.kind != kind) continue;
        // For offset 200 and limit 100, the matches numbered 200 to 299 from zero are taken. The
        // first comparison keeps the unsigned subtraction from wrapping. The loop goes on after
        // the page is full because `total` must count every match, so an offset past the end gives
        // an empty page with the true total.
        if (total >= start && total - start < wanted) page.push_back(to_json(i));
        ++total;
    }
    OrderedJson out = OrderedJson::object();
    out["check"] = findings.check;
    out["issues"] = std::move(page);
    out["offset"] = start;
    out["total"] = total;
    return out;
}

}  // namespace tk
