/*
 * Fills a list of taxa with photos and occurrence records from GBIF, iNaturalist and Wikimedia
 * Commons, and stores them in the open project. For one taxon at a time the run tops up the
 * photos, then asks the occurrence sources page by page; the answers come through the web service
 * cache, are mapped to the project's own record form and are inserted if their source id is new to
 * the taxon. A source that fails becomes a line in the result and the run goes on, while a cancel
 * or a taxon that cannot be loaded ends it.
 */
#include "online/remote_fetch.h"

#include <cctype>
#include <thread>

#include <fmt/format.h>

#include "db/change_log.h"
#include "lib/id_list.h"
#include "lib/unicode.h"
#include "online/remote_photos.h"
#include "repo/occurrence_writes.h"
#include "repo/taxon_reads.h"
#include "services/http_cancel.h"
#include "services/http_client.h"
#include "services/online_photos.h"
#include "services/service_hosts.h"
#include "services/ws_cache.h"

namespace tk {
namespace {

// Serves both as the limit asked for and as the step of the offset. The two must stay equal, or
// pages would overlap or leave gaps.
constexpr uint64_t kGbifPage = 300;
// Also used in the stop test of inat_records, which takes a page number times this size as the
// records covered so far.
constexpr uint64_t kInatPage = 200;
constexpr auto kPauseAfterPhoto = std::chrono::milliseconds(500);
constexpr auto kPauseBetweenInatPages = std::chrono::milliseconds(1100);

// The text of a field: a string's content, empty for missing or null, the
// compact JSON of anything else (a numeric key 123 gives "123").
std::string field_text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Accepts JSON numbers only, so a coordinate sent as a string counts as missing. The pointer leads
// into `obj` and is valid only as long as that object lives.
const Json* number_at(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_number() ? &*it : nullptr;
}

// A page that is no JSON object is a broken answer, not an empty one:
// taking it as "no records" would report a failed source as done.
Status page_check(const Json& answer, std::string_view service) {
    if (answer.is_object()) return {};
    return fail(fmt::format("Jawaban {} tidak valid: bukan objek JSON ({})", service, json_type_name(answer)));
}

// A missing or non-array "results" reads as an empty list, which ends the paging of both callers.
// The reference points into `answer` or to the static empty array, so the answer must outlive it.
const Json& results_of(const Json& answer) {
    static const Json empty = Json::array();
    auto it = answer.find("results");
    return it != answer.end() && it->is_array() ? *it : empty;
}

// Collects at most `max` mapped records. A taxon without a GBIF key gives an empty list, not a
// failure. An error on a later page drops the pages already collected, because nothing is stored
// until the whole list is returned.
Result<std::vector<Occurrence>> gbif_records(db::Connection& conn, Taxon& taxon, const RemoteFetchOpts& opts,
                                             uint64_t max) {
    std::vector<Occurrence> out;
    TK_ASSIGN(auto key, gbif_taxon_key(conn, taxon));
    if (!key) return out;
    const std::string licenses = opts.allow_nc ? "&license=CC0_1_0&license=CC_BY_4_0&license=CC_BY_NC_4_0"
                                               : "&license=CC0_1_0&license=CC_BY_4_0";
    const std::string country = opts.country.empty() ? "" : "&country=" + query_param_encode(opts.country);
    for (uint64_t offset = 0;; offset += kGbifPage) {
        const std::string url = fmt::format(
            "{}/v1/occurrence/search?taxonKey={}&hasCoordinate=true&hasGeospatialIssue=false"
            "&occurrenceStatus=PRESENT&limit={}&offset={}{}{}",
            kGbifApi, query_param_encode(*key), kGbifPage, offset, licenses, country);
        TK_ASSIGN(Json page, ws_cache_get(&conn, url, kWsDaysOccurrences));
        TK_TRY(page_check(page, "GBIF"));
        const Json& results = results_of(page);
        for (const auto& r : results)
            if (auto o = gbif_occurrence_map(r, taxon.id)) out.push_back(std::move(*o));
        // Another page is asked for only when the flag is present, boolean and false and this page
        // had results. A missing flag or an empty page therefore ends the loop instead of letting
        // it run on.
        auto end = page.find("endOfRecords");
        const bool more = end != page.end() && end->is_boolean() && !end->get<bool>() && !results.empty();
        if (!more || out.size() >= max) break;
    }
    // Whole pages are collected, so the last one can overshoot: with max 500, two full pages give
    // 600 records and the final 100 are cut.
    if (out.size() > max) out.resize(max);
    return out;
}

// Same contract as gbif_records: no taxon id gives an empty list, and a failed page fails the
// whole source. `pause` is called between pages and not after the last.
Result<std::vector<Occurrence>> inat_records(db::Connection& conn, const Taxon& taxon, const RemoteFetchOpts& opts,
                                             uint64_t max, const FetchPause& pause) {
    std::vector<Occurrence> out;
    TK_ASSIGN(auto inat_id, inat_taxon_id(conn, taxon.scientific_name));
    if (!inat_id) return out;
    const char* licenses = opts.allow_nc ? "cc0,cc-by,cc-by-sa,cc-by-nc,cc-by-nc-sa" : "cc0,cc-by,cc-by-sa";
    for (uint64_t page_no = 1;; ++page_no) {
        const std::string url = fmt::format(
            "{}/v1/observations?taxon_id={}&quality_grade=research&geo=true&geoprivacy=open"
            "&taxon_geoprivacy=open&license={}&per_page={}&page={}",
            kInatApi, *inat_id, licenses, kInatPage, page_no);
        TK_ASSIGN(Json page, ws_cache_get(&conn, url, kWsDaysOccurrences));
        TK_TRY(page_check(page, "iNaturalist"));
        const Json& results = results_of(page);
        for (const auto& r : results)
            if (auto o = inat_occurrence_map(r, taxon.id)) out.push_back(std::move(*o));
        // The total stays 0 when the field is missing or unreadable, which stops after the first
        // page. With a total of 450, page 2 covers 400 and the loop goes on; page 3 covers 600 and
        // ends it.
        uint64_t total = 0;
        if (auto it = page.find("total_results"); it != page.end())
            if (auto t = json_as_uint(*it)) total = *t;
        if (results.empty() || page_no * kInatPage >= total || out.size() >= max) break;
        pause(kPauseBetweenInatPages);
    }
    if (out.size() > max) out.resize(max);
    return out;
}

// Stores the records not yet held by the taxon under the same source id.
// On a failure the rows already inserted stay but are not counted.
Result<int64_t> records_store(db::Connection& conn, int64_t taxon_id, const std::vector<Occurrence>& records) {
    int64_t inserted = 0;
    for (const auto& o : records) {
        // Looked up afresh for each record, so an id that comes twice in one batch is found the
        // second time and skipped. A record already held is left as it is, not updated from the
        // source.
        TK_ASSIGN(auto st, conn.prepare_cached("SELECT EXISTS(SELECT 1 FROM occurrence WHERE taxon_id=?1 AND source=?2)"));
        st.bind(1, taxon_id).bind(2, o.source);
        TK_ASSIGN(bool row, st.step());
        TK_ASSIGN(int64_t exists, row ? st.int64(0) : Result<int64_t>(int64_t{0}));
        TK_TRY(st.reset());
        if (exists) continue;
        TK_TRY(occurrence_upsert(conn, o));
        ++inserted;
    }
    return inserted;
}

}  // namespace

// Empty is valid and means no country filter. Otherwise exactly two bytes are needed, both ASCII
// letters in either case; the tests below 0x80 keep out bytes that std::isalpha may accept as
// letters under some locales.
Status remote_fetch_country_check(std::string_view country) {
    const bool ok = country.empty() ||
                    (country.size() == 2 && std::isalpha(static_cast<unsigned char>(country[0])) &&
                     std::isalpha(static_cast<unsigned char>(country[1])) &&
                     static_cast<unsigned char>(country[0]) < 0x80 && static_cast<unsigned char>(country[1]) < 0x80);
    if (ok) return {};
    return fail(fmt::format("Kode negara \"{}\" tidak valid: harus dua huruf (ISO 3166), misalnya ID", country));
}

// Reads into a local copy and assigns it at the end, so `out` is unchanged when a field or the
// country is invalid.
Status read_json(const Json& j, RemoteFetchOpts& out) {
    RemoteFetchOpts o;
    JsonFields f(j, "RemoteFetchOpts");
    f.read("photoSources", o.photo_sources)
        .read("occSources", o.occ_sources)
        .read("country", o.country)
        .read("photosPerTaxon", o.photos_per_taxon)
        .read("occMax", o.occ_max)
        .read("allowNc", o.allow_nc);
    TK_TRY(f.status());
    if (auto st = remote_fetch_country_check(o.country); !st)
        return fail(st.error().wrap("struct RemoteFetchOpts: kolom `country`"));
    out = std::move(o);
    return {};
}

// The pause that really sleeps. The waits of the run go through a FetchPause parameter, so a
// caller can pass one that returns at once.
const FetchPause& fetch_pause_real() {
    static const FetchPause real = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return real;
}

// Splits at underscores and joins the pieces with a capital first letter: "HUMAN_OBSERVATION"
// becomes "HumanObservation". Empty pieces from doubled or trailing underscores add nothing, and
// empty input gives an empty string.
std::string gbif_basis_rewrite(std::string_view basis) {
    std::string out;
    size_t start = 0;
    while (start <= basis.size()) {
        size_t end = basis.find('_', start);
        if (end == std::string_view::npos) end = basis.size();
        std::string piece = ascii_lower(basis.substr(start, end - start));
        if (!piece.empty()) piece[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
        out += piece;
        start = end + 1;
    }
    return out;
}

// Gives nothing for a record that is no object or lacks a numeric latitude or longitude; other
// missing fields are left empty.
std::optional<Occurrence> gbif_occurrence_map(const Json& r, int64_t taxon_id) {
    if (!r.is_object()) return std::nullopt;
    const Json* lat = number_at(r, "decimalLatitude");
    const Json* lon = number_at(r, "decimalLongitude");
    if (!lat || !lon) return std::nullopt;
    Occurrence o;
    o.taxon_id = taxon_id;
    o.latitude = lat->get<double>();
    o.longitude = lon->get<double>();
    const std::string key = field_text(r, "key");
    // This text is what records_store compares to recognise a record on a later run. A change of
    // the prefix or the key would make stored records look new and insert them again.
    o.source = "GBIF:" + key;
    o.basis_of_record = gbif_basis_rewrite(field_text(r, "basisOfRecord"));
    // Keeps the day and drops the time: "2021-05-03T10:15:00" becomes "2021-05-03". A shorter date
    // such as "2021-05" stays whole.
    o.event_date = utf8_prefix(field_text(r, "eventDate"), 10);
    o.locality = field_text(r, "locality");
    o.province = field_text(r, "stateProvince");
    o.country_code = field_text(r, "countryCode");
    o.recorded_by = field_text(r, "recordedBy");
    o.catalog_number = field_text(r, "catalogNumber");
    if (o.catalog_number.empty()) o.catalog_number = key;
    std::vector<std::string> remarks;
    for (const char* k : {"institutionCode", "datasetName"})
        if (auto t = field_text(r, k); !t.empty()) remarks.push_back(std::move(t));
    if (auto l = license_normalize(field_text(r, "license"), true)) remarks.push_back(*l);
    o.remarks = fmt::format("{}", fmt::join(remarks, " · "));
    return o;
}

// Leaves out observations marked as obscured and those whose location does not yield two numbers.
std::optional<Occurrence> inat_occurrence_map(const Json& r, int64_t taxon_id) {
    if (!r.is_object()) return std::nullopt;
    if (auto it = r.find("obscured"); it != r.end() && it->is_boolean() && it->get<bool>()) return std::nullopt;
    std::vector<double> numbers;
    const std::string location = field_text(r, "location");
    size_t start = 0;
    // The location is one string, latitude first: "-6.2,106.8" gives -6.2 and 106.8. Empty or
    // unreadable pieces are skipped and reading stops at the second number.
    while (start <= location.size() && numbers.size() < 2) {
        size_t end = location.find(',', start);
        if (end == std::string::npos) end = location.size();
        const std::string piece = utf8_trim(location.substr(start, end - start));
        if (!piece.empty()) {
            size_t used = 0;
            try {
                double v = std::stod(piece, &used);
                // std::stod accepts a leading number and ignores the rest, so the length test
                // rejects a piece like "12abc". It also parses "nan" and "inf", which the finite
                // test keeps out.
                if (used == piece.size() && std::isfinite(v)) numbers.push_back(v);
            } catch (const std::exception&) {
                // not a number: passed over
            }
        }
        start = end + 1;
    }
    if (numbers.size() < 2) return std::nullopt;
    Occurrence o;
    o.taxon_id = taxon_id;
    o.latitude = numbers[0];
    o.longitude = numbers[1];
    const std::string id = field_text(r, "id");
    o.source = "iNaturalist:" + id;
    o.basis_of_record = "HumanObservation";
    o.event_date = field_text(r, "observed_on");
    o.locality = field_text(r, "place_guess");
    o.recorded_by = json_pointer_string(r, "/user/name");
    if (o.recorded_by.empty()) o.recorded_by = json_pointer_string(r, "/user/login");
    o.catalog_number = id;
    o.remarks = fmt::format("iNaturalist research grade · {}",
                            license_normalize(field_text(r, "license_code"), true).value_or(""));
    return o;
}

// Duplicate ids are handled once. A successful result can still carry failures: its "failed" list
// holds one text per failed source or photo, next to the counts of what was stored.
Result<OrderedJson> remote_fetch_run(OpenProject& project, const std::vector<int64_t>& requested,
                                     const RemoteFetchOpts& opts, JobCtx& ctx, const FetchPause& pause) {
    const std::vector<int64_t> taxon_ids = ids_distinct(requested);
    HttpCancelScope cancel_requests(ctx.cancel);
    // The verb and the assistant build their own options; the check guards
    // the query string whoever called.
    TK_TRY(remote_fetch_country_check(opts.country));
    db::Connection& conn = project.connection;
    // Waits inside a photo download use the same injected pause, converted from seconds.
    const DownloadSleep download_sleep = [&pause](uint64_t s) { pause(std::chrono::seconds(s)); };
    // A limit of 0 is raised to 1, so a listed occurrence source is still asked and can give one
    // record.
    const uint64_t occ_max = std::max<uint64_t>(opts.occ_max, 1);
    int64_t photos = 0, occurrences = 0;
    OrderedJson failed = OrderedJson::array();
    // What was stored before a cancel stays; the cancel says what it was.
    auto checkpoint = [&] {
        return job_checkpoint(
            ctx, {{static_cast<uint64_t>(photos), "foto"}, {static_cast<uint64_t>(occurrences), "okurensi"}});
    };

    for (size_t i = 0; i < taxon_ids.size(); ++i) {
        TK_TRY(checkpoint());
        TK_ASSIGN(Taxon taxon, taxon_load(conn, taxon_ids[i]));
        job_progress(ctx, i, taxon_ids.size(), taxon.scientific_name);
        const std::string name = taxon.scientific_name;

        if (opts.photos_per_taxon > 0) {
            TK_ASSIGN(auto st, conn.prepare_cached(
                                   "SELECT COUNT(*) FROM media_link l JOIN media m ON m.id=l.media_id "
                                   "WHERE l.taxon_id=?1 AND m.media_type='image'"));
            st.bind(1, taxon.id);
            TK_ASSIGN(bool row, st.step());
            TK_ASSIGN(int64_t have, row ? st.int64(0) : Result<int64_t>(int64_t{0}));
            TK_TRY(st.reset());
            // The option is a target for the taxon, not a number to add: with 5 wanted and 3
            // images linked, 2 are needed. The comparison comes first because the unsigned
            // subtraction would wrap if more are held than wanted.
            uint64_t need = static_cast<uint64_t>(have) >= opts.photos_per_taxon
                                ? 0
                                : opts.photos_per_taxon - static_cast<uint64_t>(have);
            // Sources are tried in the order given and share `need`, so a later one only fills
            // what the earlier ones left open.
            for (const std::string& source : opts.photo_sources) {
                if (need == 0) break;
                const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(need, UINT32_MAX));
                Result<std::vector<RemotePhoto>> candidates = std::vector<RemotePhoto>{};
                if (source == "inat") {
                    candidates = inat_photo_candidates(conn, name, opts.allow_nc, want);
                } else if (source == "gbif") {
                    // A taxon without a GBIF key leaves the candidates empty, which is not
                    // reported as a failure; only an error of the lookup is.
                    auto key = gbif_taxon_key(conn, taxon);
                    if (!key) candidates = fail(key.error());
                    else if (*key) candidates = gbif_photo_candidates(conn, **key, name, opts.allow_nc, want);
                } else {
                    candidates = commons_photo_candidates(conn, name, opts.allow_nc);
                }
                if (!candidates) {
                    failed.push_back(fmt::format("{} ({}): {}", name, source, candidates.error().text()));
                    continue;
                }
                // Fixed before the loop because `need` shrinks inside it. A failed save is not
                // replaced from the same source: with 3 needed, 5 candidates and one failure among
                // the first 3, `need` is 1 for the next source.
                const uint64_t take = std::min<uint64_t>(need, candidates->size());
                for (uint64_t c = 0; c < take; ++c) {
                    TK_TRY(checkpoint());
                    if (auto saved = remote_photo_save(project, taxon.id, (*candidates)[c], download_sleep); saved) {
                        ++photos;
                        --need;
                    } else {
                        failed.push_back(fmt::format("{} ({}): {}", name, source, saved.error().text()));
                    }
                    // Waits after a failed save as well, so errors do not speed up the requests.
                    pause(kPauseAfterPhoto);
                }
            }
        }

        for (const std::string& source : opts.occ_sources) {
            TK_TRY(checkpoint());
            // Any name other than "inat" is treated as GBIF here, whereas in the photo loop an
            // unknown name falls to Commons.
            auto records = source == "inat" ? inat_records(conn, taxon, opts, occ_max, pause)
                                            : gbif_records(conn, taxon, opts, occ_max);
            if (!records) {
                failed.push_back(fmt::format("{} (okurensi {}): {}", name, source, records.error().text()));
                continue;
            }
            // Records brought in while the cancel came are not stored.
            TK_TRY(checkpoint());
            auto stored = records_store(conn, taxon.id, *records);
            if (!stored) {
                failed.push_back(fmt::format("{} (okurensi {}): {}", name, source, stored.error().text()));
                continue;
            }
            occurrences += *stored;
        }
        (void)search_index_refresh(conn, taxon.id);
    }

    OrderedJson result = OrderedJson::object();
    result["failed"] = std::move(failed);
    result["occurrences"] = occurrences;
    result["photos"] = photos;
    return result;
}

}  // namespace tk
