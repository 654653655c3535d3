// The selected taxa as one spreadsheet-style table: 23 fixed columns, then
// one column per exported topic holding that topic's plain text. The CSV
// file and the first sheet of the workbook are this table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/export_bundle.h"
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

}  // namespace tk
