// Importing occurrence records from a table: one row per specimen or
// observation, many species per file. Each row is matched to a taxon of the
// project by its scientific name, a synonym or a misapplied name; rows of
// unknown names are skipped and reported with the closest project name, rows
// already stored are counted as duplicates, and the whole import is one
// transaction, so a failure or a cancel leaves the project as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// The job's label, in the interface's job list and the command line alike.
inline constexpr const char* kOccImportLabel = "Impor okurensi";

// What to import: the file, the sheet (empty: the first), one role per column
// by position, and the basis of record for rows that carry none.
struct OccImportSpec {
    std::string path;
    std::string sheet;
    std::vector<std::string> mapping;
    std::string default_basis;
};

// Keys path, sheet and mapping required, defaultBasis optional.
constexpr auto record_fields(std::type_identity<OccImportSpec>) {
    using S = OccImportSpec;
    return std::make_tuple(required_field("path", &S::path), required_field("sheet", &S::sheet),
                           required_field("mapping", &S::mapping), field("defaultBasis", &S::default_basis));
}

Status read_json(const Json& j, OccImportSpec& out);

// The preview of a table: sheet names, the sheet read, the header cells,
// up to 25 sample rows, the data row count and one proposed role per header.
struct SheetPreview {
    std::vector<std::string> sheets;
    std::string sheet;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    int64_t total_rows = 0;
    std::vector<std::string> suggestions;
    std::string notice;           // why the table may not read as meant; often none
    std::string encoding_notice;  // a text file that mixes encodings; often none
};

constexpr auto record_fields(std::type_identity<SheetPreview>) {
    using P = SheetPreview;
    return std::make_tuple(field("sheets", &P::sheets), field("sheet", &P::sheet), field("headers", &P::headers),
                           field("rows", &P::rows), field("totalRows", &P::total_rows),
                           field("suggestions", &P::suggestions), sparse_field("notice", &P::notice),
                           sparse_field("encodingNotice", &P::encoding_notice));
}

OrderedJson to_json(const SheetPreview& p);

struct SkippedName {
    std::string name;  // the cell as cleaned, authorship kept
    int64_t rows = 0;
    std::optional<std::string> suggest;
};

constexpr auto record_fields(std::type_identity<SkippedName>) {
    return std::make_tuple(field("name", &SkippedName::name), field("rows", &SkippedName::rows),
                           field("suggest", &SkippedName::suggest));
}

struct OccImportResult {
    int64_t imported = 0;
    int64_t taxa = 0;
    std::vector<int64_t> taxon_ids;
    int64_t duplicates = 0;
    int64_t no_coords = 0;
    int64_t bad_coords = 0;
    int64_t empty_name = 0;
    int64_t skipped_rows = 0;
    std::vector<SkippedName> skipped_names;  // by name, byte order
};

// Keys in byte order of their names.
constexpr auto record_fields(std::type_identity<OccImportResult>) {
    using R = OccImportResult;
    return std::make_tuple(field("badCoords", &R::bad_coords), field("duplicates", &R::duplicates),
                           field("emptyName", &R::empty_name), field("imported", &R::imported),
                           field("noCoords", &R::no_coords), field("skippedNames", &R::skipped_names),
                           field("skippedRows", &R::skipped_rows), field("taxa", &R::taxa),
                           field("taxonIds", &R::taxon_ids));
}

OrderedJson to_json(const OccImportResult& r);

// Reads the table and proposes a role for every column.
Result<SheetPreview> occ_columns_suggest(const std::string& path, const std::string& sheet);

// The import on `conn` (joining a transaction the caller holds). Progress and
// the cancel test every 200 rows, then every 50 names while suggestions for
// the skipped ones are sought, all before the import is committed.
Result<OccImportResult> occ_file_import(db::Connection& conn, const OccImportSpec& spec, JobCtx& ctx);

// The closest live scientific name to a skipped name by Jaro-Winkler
// similarity (at least 0.95; among equal scores the later one), in its
// stored letter case; none when nothing is close enough. One name at a
// time; an import builds one NameSuggester for all of them.
std::optional<std::string> skipped_name_suggest(const std::string& skipped, const std::vector<std::string>& names);

}  // namespace tk
