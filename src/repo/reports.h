// The reads behind the two reports: every name of the live taxa, and the
// eight gap lists of the quality report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/record_fields.h"

namespace tk {

// One (integer, text, text) row.
struct IdTextText {
    int64_t id = 0;
    std::string first;
    std::string second;
};

// Every remaining row read as columns 0, 1 and 2; the first unreadable row
// fails the whole list.
Result<std::vector<IdTextText>> triple_row_next(db::Stmt& st);

// (taxon id, name, kind) for every name of a live taxon: all scientific names
// (kind "nama ilmiah"), then all alternative names (kind = their type).
Result<std::vector<IdTextText>> report_names_load(db::Connection& conn);

// One line of a gap list: an id, a name and a column of information.
struct ReportRow {
    int64_t id = 0;
    std::string name;
    std::string info;
};

// Keys in byte order, as the quality report writes them.
constexpr auto record_fields(std::type_identity<ReportRow>) {
    return std::make_tuple(field("id", &ReportRow::id), field("info", &ReportRow::info),
                           field("name", &ReportRow::name));
}

// Runs a parameterless three-column query; one with parameters is refused.
Result<std::vector<ReportRow>> report_rows_query(db::Connection& conn, std::string_view sql);

struct QualityList {
    const char* key;
    std::string sql;
};

// The quality report's lists in the order they are run, each capped at 500.
const std::vector<QualityList>& quality_lists();

// The rows of one of those lists.
Result<std::vector<ReportRow>> quality_list_rows(db::Connection& conn, const QualityList& list);

}  // namespace tk
