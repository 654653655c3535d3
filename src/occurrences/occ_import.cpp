#include "occurrences/occ_import.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "db/change_log.h"
#include "html/html_text.h"
#include "import/header_row.h"
#include "import/sheet_cursor.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "occurrences/name_suggest.h"
#include "occurrences/occ_fields.h"
#include "occurrences/occ_table.h"
#include "repo/occurrence_writes.h"
#include "repo/records.h"
#include "repo/taxon_canonical.h"
#include "repo/taxon_writes.h"

namespace tk {

namespace {

constexpr size_t kSampleRows = 25;
constexpr size_t kReportEvery = 200;
constexpr size_t kSuggestReportEvery = 50;
constexpr const char* kSuggestProgress = "Mencari saran untuk nama yang tidak dikenal";

constexpr const char* kNoNameColumn = "Pilih satu kolom sebagai Nama ilmiah";

// Column position of each role: the first mapping entry that names it.
struct Columns {
    std::map<std::string, size_t, std::less<>> at;
    // Every column of the country, in table order: a download holds the
    // code and the country as written, and the code may be empty.
    std::vector<size_t> countries;

    explicit Columns(const std::vector<std::string>& mapping) {
        for (size_t i = 0; i < mapping.size(); ++i) {
            at.try_emplace(mapping[i], i);
            if (mapping[i] == occ_role::kCountry) countries.push_back(i);
        }
    }
    bool has(std::string_view role) const { return at.find(role) != at.end(); }
    // The position of a role, or npos when no column holds it.
    size_t of(std::string_view role) const {
        auto it = at.find(role);
        return it == at.end() ? std::string::npos : it->second;
    }
};

// White space at either end of a cell, as `utf8_trim` sees it; ASCII edges
// are told apart without decoding.
bool ascii_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The cells of one row as the import reads them: a role no column holds, or
// a row shorter than its column, reads empty. Composed as every stored text
// is, so a record that came decomposed once and composed once is one record.
// Each role keeps its own buffer from row to row: a million rows make no
// new strings for the cells they read.
class RowCells {
public:
    explicit RowCells(const Columns& cols)
        : name_(cols.of(occ_role::kName)),
          lat_(cols.of(occ_role::kLat)),
          lon_(cols.of(occ_role::kLon)),
          date_(cols.of(occ_role::kDate)),
          year_(cols.of(occ_role::kYear)),
          month_(cols.of(occ_role::kMonth)),
          day_(cols.of(occ_role::kDay)),
          catalog_(cols.of(occ_role::kCatalog)),
          locality_(cols.of(occ_role::kLocality)),
          basis_(cols.of(occ_role::kBasis)),
          province_(cols.of(occ_role::kProvince)),
          recorded_by_(cols.of(occ_role::kRecordedBy)),
          remarks_(cols.of(occ_role::kRemarks)),
          countries_(cols.countries) {}

    void take(const std::vector<std::string>* row) { row_ = row; }

    const std::string& name() { return cell(name_, name_text_); }
    const std::string& lat() { return cell(lat_, lat_text_); }
    const std::string& lon() { return cell(lon_, lon_text_); }
    const std::string& catalog() { return cell(catalog_, catalog_text_); }
    const std::string& locality() { return cell(locality_, locality_text_); }
    const std::string& basis() { return cell(basis_, basis_text_); }
    const std::string& province() { return cell(province_, province_text_); }
    const std::string& recorded_by() { return cell(recorded_by_, recorded_by_text_); }
    const std::string& remarks() { return cell(remarks_, remarks_text_); }
    // The first country column that holds something.
    const std::string& country() {
        country_text_.clear();
        for (size_t at : countries_)
            if (!cell(at, country_text_).empty()) break;
        return country_text_;
    }
    // The event date: the date cell when it holds one, else the date its
    // year, month and day cells make.
    void date(std::string& out) {
        out = cell(date_, date_text_);
        if (!out.empty() || year_ == std::string::npos) return;
        out = occ_date_compose(cell(year_, year_text_), cell(month_, month_text_), cell(day_, day_text_));
    }

private:
    const std::string& cell(size_t at, std::string& out) const {
        out.clear();
        if (at == std::string::npos || at >= row_->size()) return out;
        std::string_view v = (*row_)[at];
        while (!v.empty() && ascii_blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && ascii_blank(v.back())) v.remove_suffix(1);
        const bool ascii_edges = v.empty() || (!(static_cast<unsigned char>(v.front()) & 0x80) &&
                                               !(static_cast<unsigned char>(v.back()) & 0x80));
        if (ascii_edges) {
            out.assign(v);
        } else {
            out = utf8_trim(v);
        }
        text_nfc_in_place(out);
        return out;
    }

    const std::vector<std::string>* row_ = nullptr;
    size_t name_, lat_, lon_, date_, year_, month_, day_, catalog_, locality_, basis_, province_, recorded_by_,
        remarks_;
    std::vector<size_t> countries_;
    std::string name_text_, lat_text_, lon_text_, date_text_, year_text_, month_text_, day_text_, catalog_text_,
        locality_text_, basis_text_, province_text_, recorded_by_text_, remarks_text_, country_text_;
};

// A cell's normal form remembered by its text: a file holds a handful of
// kinds of record and of countries over all its rows.
class NormalCache {
public:
    template <class Make>
    const std::string& get(const std::string& cell, Make make) {
        auto it = known_.find(cell);
        if (it == known_.end()) it = known_.emplace(cell, make(cell)).first;
        return it->second;
    }

private:
    std::map<std::string, std::string, std::less<>> known_;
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
    explicit NameResolver(db::Connection& conn) : conn_(conn), canonical_(conn) {}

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
            if (!answer.taxon && !named.informal) {
                // A taxon stored with its subgenus, say, is this name's own
                // before any other taxon that holds it as another name.
                TK_ASSIGN(answer.taxon, canonical_.find(lookup));
            }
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
    TaxonCanonicalIndex canonical_;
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
    return NameSuggester(names).suggest(skipped);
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

    TK_ASSIGN(auto writer, OccurrenceWriter::prepare(conn));
    RowCells cells(cols);
    NormalCache bases, countries;
    Occurrence o;
    o.source = source;
    for (size_t i = 1;; ++i) {
        if (i % kReportEvery == 0) {
            TK_TRY(job_checkpoint(ctx));
            job_progress(ctx, i, total, "");
        }
        TK_ASSIGN(bool more, table.next(row));
        if (!more) break;
        cells.take(&row);
        const std::string& name_cell = cells.name();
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

        const std::string& lat_cell = cells.lat();
        const std::string& lon_cell = cells.lon();
        const auto lat = coordinate_parse(lat_cell, true);
        const auto lon = coordinate_parse(lon_cell, false);
        o.latitude.reset();
        o.longitude.reset();
        if (lat && lon && !(*lat == 0.0 && *lon == 0.0)) {
            o.latitude = lat;
            o.longitude = lon;
        } else if ((lat && lon) || (lat_cell.empty() && lon_cell.empty())) {
            ++r.no_coords;
        } else {
            ++r.bad_coords;
        }

        cells.date(o.event_date);
        o.catalog_number = cells.catalog();
        o.locality = cells.locality();
        TK_ASSIGN(bool seen,
                  writer.exists(taxon_id, o.latitude, o.longitude, o.event_date, o.catalog_number, o.locality));
        if (seen) {
            ++r.duplicates;
            continue;
        }
        o.taxon_id = taxon_id;
        o.basis_of_record = bases.get(cells.basis(), [&](const std::string& cell) {
            return basis_of_record_normalize(cell, spec.default_basis);
        });
        o.province = cells.province();
        o.recorded_by = cells.recorded_by();
        o.remarks = cells.remarks();
        o.country_code =
            countries.get(cells.country(), [](const std::string& cell) { return country_code_from_text(cell); });
        TK_TRY(writer.upsert(o));
        ++r.imported;
        taxa.insert(taxon_id);
    }

    // The suggestions are part of the import: they are made before it is
    // committed, so a cancel while they are sought still undoes it all and
    // nothing is left running once the result is out.
    if (!skipped.empty()) {
        TK_ASSIGN(auto live_names, live_scientific_names(conn));
        const NameSuggester suggester(std::move(live_names));
        size_t k = 0;
        for (auto& [text, rows] : skipped) {
            if (k % kSuggestReportEvery == 0) {
                TK_TRY(job_checkpoint(ctx));
                // Only a search long enough to be watched is reported.
                if (k > 0) job_progress(ctx, k, skipped.size(), kSuggestProgress);
            }
            ++k;
            r.skipped_rows += rows;
            r.skipped_names.push_back({text, rows, suggester.suggest(text)});
        }
        TK_TRY(job_checkpoint(ctx));
    }
    TK_TRY(change_log_add(conn, log_action::kImport, log_entity::kOccurrence, std::nullopt,
                          fmt::format("Impor okurensi {}: {} catatan untuk {} entitas, {} nama dilewati", file_name,
                                      r.imported, taxa.size(), skipped.size())));
    TK_TRY(tx.commit());

    r.taxa = static_cast<int64_t>(taxa.size());
    r.taxon_ids.assign(taxa.begin(), taxa.end());
    return r;
}

}  // namespace tk
