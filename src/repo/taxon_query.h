// The one filter language for selecting taxa. The taxa list, its count and
// every id selection (select-all, exports, the assistant, the command line)
// are built from one TaxonQuery, so a filter means the same thing everywhere.
// Only whitelisted SQL fragments reach the statement text; everything the user
// typed is a bound value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct TaxonQuery {
    std::string text;
    std::string family;
    std::string status;  // one of the status keys; any other value filters nothing
    std::optional<int64_t> subset_id;
    std::optional<int64_t> parent_id;
    std::string rank;
    bool roots_only = false;
    bool species_only = false;
    std::string sort;  // "custom", "family", "updated", "created"; else by name
    int64_t offset = 0;
    int64_t limit = 0;
};

// Every key may be missing; a present key of the wrong JSON type fails.
Result<TaxonQuery> taxon_query_from_json(const Json& value);
// The IPC argument reader's hook: like taxon_query_from_json, but a command
// argument must be an object (null included is refused).
Status read_json(const Json& value, TaxonQuery& out);

using SqlValue = std::variant<std::string, int64_t>;

// A WHERE text over `taxon t` and the values for its `?` placeholders, in order.
struct TaxonWhere {
    std::string sql;
    std::vector<SqlValue> values;
    std::string fts_match;  // the full-text query of the text condition, when there is one
    bool text_only = false;  // the text is the only condition besides the trash mark
};

TaxonWhere taxon_filter_build(const TaxonQuery& query);

// Binds the values to ?1, ?2, ... in order, starting at `first`.
// Gives the next free index.
int taxon_where_bind(db::Stmt& st, const TaxonWhere& where, int first = 1);

// The page size and start the list statement really uses.
int64_t taxa_effective_limit(int64_t limit);
int64_t taxa_effective_offset(int64_t offset);
// The ORDER BY text for a sort key.
const char* taxa_order_text(const std::string& sort);

struct TaxonListRow {
    int64_t id = 0;
    std::string scientific_name;
    std::string authorship;
    std::string rank;
    std::string family;
    std::string common_name;
    std::string name_check_status;
    bool needs_review = false;
    bool excluded = false;
    int64_t filled_topics = 0;
    int64_t media_count = 0;
    std::optional<int64_t> thumb_id;
    int64_t child_count = 0;
    std::string iucn;
    bool p106 = false;
    std::string cites;
};

// The JSON keys and, in the same order, the list statement's columns.
constexpr auto record_fields(std::type_identity<TaxonListRow>) {
    using R = TaxonListRow;
    return std::make_tuple(
        field("id", &R::id), field("scientificName", &R::scientific_name), field("authorship", &R::authorship),
        field("rank", &R::rank), field("family", &R::family), field("commonName", &R::common_name),
        field("nameCheckStatus", &R::name_check_status), field("needsReview", &R::needs_review),
        field("excluded", &R::excluded), field("filledTopics", &R::filled_topics),
        field("mediaCount", &R::media_count), field("thumbId", &R::thumb_id), field("childCount", &R::child_count),
        field("iucn", &R::iucn), field("p106", &R::p106), field("cites", &R::cites));
}

OrderedJson to_json(const TaxonListRow& row);
OrderedJson taxa_rows_to_json(const std::vector<TaxonListRow>& rows);

// Reads the current row of the list statement (its sixteen columns).
Result<TaxonListRow> taxon_list_row_next(const db::Stmt& st);

// One page of the taxa list.
Result<std::vector<TaxonListRow>> taxa_list_query(db::Connection& conn, const TaxonQuery& query);
// How many taxa match (sort, offset and limit do not matter).
Result<int64_t> taxa_count_query(db::Connection& conn, const TaxonQuery& query);
// Every matching id, by name; sort, offset and limit are ignored.
Result<std::vector<int64_t>> taxon_ids_search(db::Connection& conn, const TaxonQuery& query);

// The statement texts, exposed so that query plans can be checked. With
// `walk_order` the text condition is only tested on the rows met while
// walking the order's index, instead of driving the search.
std::string taxa_list_sql(const TaxonWhere& where, const std::string& sort, bool walk_order = false);
std::string taxa_count_sql(const TaxonWhere& where);

}  // namespace tk
