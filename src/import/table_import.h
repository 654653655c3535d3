// The table import: every data row of a table becomes a taxon (found by its
// name or created) with the fields, alternative names, subsets, references
// and topic contents its mapped columns give. One transaction: the whole
// table or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "repo/records.h"

namespace tk {

struct ImportSpec {
    std::string path;
    std::string sheet;
    std::vector<std::string> mapping;  // one ColumnTarget per column
    std::string mode;                  // "add", "merge" or "overwrite"
    std::string subset_name;
    bool remove_unused = false;
    bool create_hierarchy = true;
    bool clean_html = true;
};

// A species table has tens of columns; SQLite's own tables stop at 2,000.
// A table wider than this is no table of taxa but a file that only looks
// like one, and the topics it would make would burden every page after.
inline constexpr size_t kImportColumnsMax = 2000;

// Keys path, sheet, mapping, mode, subsetName, createHierarchy, cleanHtml
// (required) and removeUnused (optional); a mode other than the three is
// refused, since guessing one would write what the user did not ask for.
Status read_json(const Json& j, ImportSpec& out);

// Runs the import on the connection; the answer is the report {created,
// merged, mergedRows, removedColumns, skipped, bareEpithets, updated}, with
// epithetsLowered after bareEpithets when some row's epithet was lowered. A
// table without a name column imports when it maps a specific-epithet
// column: each row is named by its genus and epithets. A mapping of more than
// kImportColumnsMax columns is refused before the file is read. Inside a transaction the caller opened
// it joins that one and leaves it open.
Result<OrderedJson> table_import_run(db::Connection& conn, const ImportSpec& spec, JobCtx& ctx);

// Whether any code point is a letter, of any script: a name cell without
// one ("1", "12.5") belongs to a column of something else.
bool text_has_letter(std::string_view text);

// The name a row stands for. Many checklists keep the epithet in a column
// of its own beside the genus: a name cell of one lower-case word (never a
// scientific name by itself) on a row with a genus is "Genus epithet"; so
// is one of capitals only ("MAJOR"), lower-cased, which `lowered` tells.
// Both cells already cleaned.
std::string row_name_join(std::string name, std::string_view genus, bool* lowered = nullptr);

// The columns a row's name comes from: the name column, or the genus and
// epithet columns (with the rank column for the marker of an infraspecific
// epithet) of a checklist that keeps the parts of its names apart.
struct NameColumns {
    explicit NameColumns(const std::vector<std::string>& mapping);
    std::optional<size_t> name, genus, specific, infraspecific, rank;
};

// The marker an infraspecific epithet kept apart from its name is written
// with, from the rank the row gives: "var.", "f.", "subvar.", or for a
// subspecies "subsp." only when the cell says so (a zoological trinomial
// has none); empty for none.
std::string_view infraspecific_marker(std::string_view rank_cell);

// What a row's cells name, cleaned.
struct RowName {
    std::string name;         // empty: the row names nothing
    bool letterless = false;  // the name cell held something, but no letter
    bool bare = false;        // an epithet without a genus
    bool joined = false;      // put together with the row's genus
    bool lowered = false;     // an epithet not written in lower case, lowered
};
RowName row_name_make(const std::vector<std::string>& cells, const NameColumns& columns);

// A name cell of one lower-case word on a row without a genus: an epithet
// that names nothing by itself, so the import makes no taxon of it and
// counts the row apart. Both cells already cleaned.
bool row_name_bare(std::string_view name, std::string_view genus);

// Trimmed; markup (or "&nbsp;", "&amp;") is first turned into plain text.
std::string cell_text_clean(std::string_view text);

// Sets one of the importable fields (the twelve of the record, and the two
// epithets of a checklist that keeps them in columns of their own) when
// `force` is set or the field is still empty; any other key changes nothing.
void taxon_field_set(Taxon& t, std::string_view key, const std::string& value, bool force);

// The ids of the "topic:<integer>" entries, in mapping order.
std::vector<int64_t> topic_column_ids(const std::vector<std::string>& mapping);

}  // namespace tk
