// The selected taxa as one spreadsheet-style table: 23 fixed columns, then
// one column per exported topic holding that topic's plain text. The CSV
// file and the first sheet of the workbook are this table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "export/common/export_bundle.h"
#include "export/common/export_options.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

using FlatRow = std::vector<std::string>;

// The 23 fixed names, then each topic's title.
FlatRow flat_table_header(const std::vector<Topic>& topics);
// One taxon's row, as long as the header.
FlatRow flat_table_row(const ExportEntity& entity, const std::vector<Topic>& topics);
// The names of the given type (exact match), in list order, joined by "; ".
std::string alt_names_join(const std::vector<AltName>& names, std::string_view type);
// Media items of a bundle: its own plus those of every section.
size_t export_media_count(const ExportEntity& entity);

// The same rows as `flat_table_row` of `export_entity_load_flat`, read with
// three statements per taxon prepared once: a table of every taxon of a
// large project pays for its rows, not for loading bundles it never shows.
// `topics` are the table's topics; both must outlive the reader.
class FlatRowReader {
public:
    static Result<FlatRowReader> open(db::Connection& conn, const std::vector<Topic>& topics,
                                      const ExportOptions& options);
    // Fails with kTaxonNotFound for an id no taxon has.
    Result<FlatRow> row(int64_t id);

private:
    FlatRowReader(const std::vector<Topic>& topics, db::Stmt taxon, db::Stmt names, db::Stmt contents);
    const std::vector<Topic>* topics_;
    db::Stmt taxon_;
    db::Stmt names_;
    db::Stmt contents_;
    std::vector<std::string> cells_;  // a topic's text by its place in `topics`
};

}  // namespace tk
