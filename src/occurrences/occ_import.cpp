#include "occurrences/occ_import.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "db/change_log.h"
#include "html/html_text.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "occurrences/occ_fields.h"
#include "import/header_row.h"
#include "import/sheet_cursor.h"
#include "occurrences/occ_table.h"
#include "repo/occurrence_writes.h"
#include "repo/records.h"
#include "repo/taxon_writes.h"

namespace tk {

namespace {

constexpr size_t kSampleRows = 25;
constexpr size_t kReportEvery = 200;
constexpr double kSuggestAtLeast = 0.95;

constexpr const char* kNoNameColumn = "Pilih satu kolom sebagai Nama ilmiah";

// Column position of each role: the first mapping entry that names it.
struct Columns {
    std::map<std::string, size_t, std::less<>> at;

    explicit Columns(const std::vector<std::string>& mapping) {
        for (size_t i = 0; i < mapping.size(); ++i) at.try_emplace(mapping[i], i);
    }
    bool has(std::string_view role) const { return at.find(role) != at.end(); }
    // A role no column holds, or a row shorter than its column, reads empty.
    // Composed as every stored text is, so a record that came decomposed
    // once and composed once is one record.
    std::string cell(const std::vector<std::string>& row, std::string_view role) const {
        auto it = at.find(role);
        if (it == at.end() || it->second >= row.size()) return {};
        return text_nfc(utf8_trim(row[it->second]));
    }
    // The event date: the date cell when it holds one, else the date its
    // year, month and day cells make.
    std::string date(const std::vector<std::string>& row) const {
        std::string d = cell(row, occ_role::kDate);
        if (!d.empty() || !has(occ_role::kYear)) return d;
        return occ_date_compose(cell(row, occ_role::kYear), cell(row, occ_role::kMonth), cell(row, occ_role::kDay));
    }
};

// How a name cell resolved: the cleaned text (for the skipped list) and the
// taxon, if any.
struct NameAnswer {
    std::string cleaned;
    std::optional<int64_t> taxon;
};

// Resolves name cells with at most two queries per distinct lookup name. A
// cell text seen before is answered without cleaning or parsing it again:
// large files repeat each species' cell hundreds of times.
class NameResolver {
public:
    explicit NameResolver(db::Connection& conn) : conn_(conn) {}

    Result<const NameAnswer*> resolve(const std::string& cell) {
        if (auto it = by_cell_.find(cell); it != by_cell_.end()) return &it->second;
        NameAnswer answer;
        // A name broken over lines in its cell is still one name.
        answer.cleaned = html_to_text(cell);
        std::replace(answer.cleaned.begin(), answer.cleaned.end(), '\n', ' ');
        answer.cleaned = utf8_trim(answer.cleaned);
        if (answer.cleaned.empty()) return &by_cell_.emplace(cell, std::move(answer)).first->second;
        ParsedName parsed = scientific_name_parse(answer.cleaned);
        // A morphospecies ("Ficus sp. 1") finds its own taxon; only a project
        // without one takes the record to the genus, as any name of it would.
        const NameKey named = scientific_name_key(answer.cleaned, parsed);
        const std::string& lookup = named.name;
        const std::string key = utf8_lower(lookup);
        if (auto hit = by_lookup_.find(key); hit != by_lookup_.end()) {
            answer.taxon = hit->second;
        } else {
            TK_ASSIGN(answer.taxon, taxon_find_by_name(conn_, lookup));
            if (!answer.taxon) {
                TK_ASSIGN(answer.taxon, taxon_find_by_other_name(conn_, lookup));
            }
            if (!answer.taxon && named.informal) {
                TK_ASSIGN(answer.taxon, taxon_find_by_name(conn_, parsed.canonical));
            }
            by_lookup_.emplace(key, answer.taxon);
        }
        auto [it, _] = by_cell_.emplace(cell, std::move(answer));
        return &it->second;
    }

private:
    db::Connection& conn_;
    std::unordered_map<std::string, NameAnswer> by_cell_;
    std::unordered_map<std::string, std::optional<int64_t>> by_lookup_;
};

// A first row of which no cell is a known header and some cell a value.
bool header_is_data(const std::vector<std::string>& headers, const std::vector<std::string>& roles) {
    const bool known = std::any_of(roles.begin(), roles.end(), [](const std::string& r) { return r != occ_role::kIgnore; });
    return !known && header_row_is_data(headers);
}

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

Status read_json(const Json& j, OccImportSpec& out) {
    TK_ASSIGN(out, record_from_json<OccImportSpec>(j, "Spec", record_fields(std::type_identity<OccImportSpec>{})));
    return {};
}

OrderedJson to_json(const SheetPreview& p) { return record_to_json(p); }

OrderedJson to_json(const OccImportResult& r) { return record_to_json(r); }

Result<SheetPreview> occ_columns_suggest(const std::string& path, const std::string& sheet) {
    // The rows are counted while the file is opened; only the header and
    // the sample are kept.
    TK_ASSIGN(SheetCursor table, occ_table_open(path, sheet));
    SheetPreview p;
    p.sheets = table.sheets();
    p.sheet = table.sheet();
    p.encoding_notice = table.encoding_notice();
    std::vector<std::string> row;
    TK_ASSIGN(bool any, table.next(row));
    if (any) p.headers = std::move(row);
    p.suggestions = occ_columns_suggest_roles(p.headers);
    if (header_is_data(p.headers, p.suggestions)) p.notice = kHeaderRowIsData;
    while (p.rows.size() < kSampleRows) {
        TK_ASSIGN(bool more, table.next(row));
        if (!more) break;
        p.rows.push_back(std::move(row));
    }
    p.total_rows = table.rows() == 0 ? 0 : static_cast<int64_t>(table.rows() - 1);
    return p;
}

std::optional<std::string> skipped_name_suggest(const std::string& skipped, const std::vector<std::string>& names) {
    ParsedName parsed = scientific_name_parse(skipped);
    const std::string probe = utf8_lower(parsed.canonical.empty() ? skipped : parsed.canonical);
    std::optional<std::string> best;
    double best_score = kSuggestAtLeast;
    for (const auto& name : names) {
        const double score = jaro_winkler(probe, utf8_lower(name));
        if (score < best_score) continue;
        best_score = score;
        best = name;
    }
    return best;
}

Result<OccImportResult> occ_file_import(db::Connection& conn, const OccImportSpec& spec, JobCtx& ctx) {
    // Rows come from the file one at a time and go into the table as they
    // come: a million rows cost the memory of a few.
    TK_ASSIGN(SheetCursor table, occ_table_open(spec.path, spec.sheet));
    if (table.rows() < 2) return fail(kNoDataRows);
    const Columns cols(spec.mapping);
    std::vector<std::string> row;
    TK_TRY(table.next(row));  // the header row
    if (!cols.has(occ_role::kName)) {
        if (header_is_data(row, occ_columns_suggest_roles(row))) return fail(kHeaderRowIsData);
        return fail(kNoNameColumn);
    }
    const std::string source = "Impor: " + file_name_of(spec.path);
    const std::string file_name = file_name_of(spec.path);
    const uint64_t total = table.rows() - 1;

    TK_ASSIGN(auto tx, db::Tx::begin(conn));
    OccImportResult r;
    NameResolver names(conn);
    std::map<std::string, int64_t> skipped;
    std::set<int64_t> taxa;

    for (size_t i = 1;; ++i) {
        if (i % kReportEvery == 0) {
            TK_TRY(job_checkpoint(ctx));
            job_progress(ctx, i, total, "");
        }
        TK_ASSIGN(bool more, table.next(row));
        if (!more) break;
        const std::string name_cell = cols.cell(row, occ_role::kName);
        if (name_cell.empty()) {
            ++r.empty_name;
            continue;
        }
        TK_ASSIGN(const NameAnswer* name, names.resolve(name_cell));
        // Markup alone ("<i></i>") names nothing either.
        if (name->cleaned.empty()) {
            ++r.empty_name;
            continue;
        }
        if (!name->taxon) {
            ++skipped[name->cleaned];
            continue;
        }
        const int64_t taxon_id = *name->taxon;

        const std::string lat_cell = cols.cell(row, occ_role::kLat);
        const std::string lon_cell = cols.cell(row, occ_role::kLon);
        const auto lat = coordinate_parse(lat_cell, true);
        const auto lon = coordinate_parse(lon_cell, false);
        Occurrence o;
        if (lat && lon && !(*lat == 0.0 && *lon == 0.0)) {
            o.latitude = lat;
            o.longitude = lon;
        } else if ((lat && lon) || (lat_cell.empty() && lon_cell.empty())) {
            ++r.no_coords;
        } else {
            ++r.bad_coords;
        }

        o.event_date = cols.date(row);
        o.catalog_number = cols.cell(row, occ_role::kCatalog);
        o.locality = cols.cell(row, occ_role::kLocality);
        TK_ASSIGN(bool seen, occurrence_exists(conn, taxon_id, o.latitude, o.longitude, o.event_date,
                                               o.catalog_number, o.locality));
        if (seen) {
            ++r.duplicates;
            continue;
        }
        o.taxon_id = taxon_id;
        o.basis_of_record = basis_of_record_normalize(cols.cell(row, occ_role::kBasis), spec.default_basis);
        o.province = cols.cell(row, occ_role::kProvince);
        o.recorded_by = cols.cell(row, occ_role::kRecordedBy);
        o.remarks = cols.cell(row, occ_role::kRemarks);
        o.country_code = country_code_from_text(cols.cell(row, occ_role::kCountry));
        o.source = source;
        TK_TRY(occurrence_upsert(conn, o));
        ++r.imported;
        taxa.insert(taxon_id);
    }

    TK_ASSIGN(auto live_names, live_scientific_names(conn));
    TK_TRY(change_log_add(conn, log_action::kImport, log_entity::kOccurrence, std::nullopt,
                          fmt::format("Impor okurensi {}: {} catatan untuk {} entitas, {} nama dilewati", file_name,
                                      r.imported, taxa.size(), skipped.size())));
    TK_TRY(tx.commit());

    r.taxa = static_cast<int64_t>(taxa.size());
    r.taxon_ids.assign(taxa.begin(), taxa.end());
    for (auto& [text, rows] : skipped) {
        r.skipped_rows += rows;
        r.skipped_names.push_back({text, rows, skipped_name_suggest(text, live_names)});
    }
    return r;
}

}  // namespace tk
