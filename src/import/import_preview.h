// What the import screen shows before a table import: the table's sheets,
// headers and first rows, and one suggested column mapping and field type
// per column. The command line imports with these suggestions unchanged.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct ImportPreview {
    std::vector<std::string> sheets;
    std::string sheet;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;  // data rows 1 to 25, as read
    int64_t total_rows = 0;                      // rows minus the header row
    std::vector<std::string> suggestions;        // one ColumnTarget per header
    std::vector<std::string> types;              // "number", "text" or "richtext"
    std::string notice;                          // why the table may not read as meant; often none
    // Rows whose name cell is a bare epithet and so take the row's genus.
    int64_t names_joined = 0;
    // Rows that fall onto a name an earlier row of the table already has:
    // the import merges each into that row's record.
    int64_t name_repeats = 0;
    // Rows whose name cell is a bare epithet on a row without a genus: the
    // import skips them rather than make a taxon named by an epithet.
    int64_t bare_epithets = 0;
    // Rows whose epithet is not written in lower case: the import lowers it.
    int64_t epithets_lowered = 0;
    std::string encoding_notice;  // a text file that mixes encodings; often none
};

constexpr auto record_fields(std::type_identity<ImportPreview>) {
    using P = ImportPreview;
    return std::make_tuple(
        field("sheets", &P::sheets), field("sheet", &P::sheet), field("headers", &P::headers), field("rows", &P::rows),
        field("totalRows", &P::total_rows), field("suggestions", &P::suggestions), field("types", &P::types),
        sparse_field("notice", &P::notice), field("namesJoined", &P::names_joined),
        field("nameRepeats", &P::name_repeats), field("bareEpithets", &P::bare_epithets),
        field("epithetsLowered", &P::epithets_lowered), sparse_field("encodingNotice", &P::encoding_notice));
}

// The keys in field order.
OrderedJson to_json(const ImportPreview& p);

// Reads the table and the project's topics; writes nothing. The name
// counts are those of `mapping` when it has one entry per header (the
// screen's mapping after the user changed it), else of the suggestions.
Result<ImportPreview> import_mapping_suggest(db::Connection& conn, const std::string& path, const std::string& sheet,
                                             const std::vector<std::string>& mapping = {});

}  // namespace tk
