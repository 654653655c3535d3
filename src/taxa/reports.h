// The two read-only reports of the reports screen: a pasted list of names
// checked against the project, and the gaps still to fill before publishing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// Edits (insertions, deletions, substitutions) between two texts, counted
// in code points.
size_t levenshtein_chars(std::string_view a, std::string_view b);

// A project name found for a query; a near one also gives its distance.
struct AdhocMatch {
    int64_t distance = 0;
    int64_t id = 0;
    std::string name;
    std::string type;  // "nama ilmiah" or the alternative name's type
};

// Keys in byte order, as the report has always written them.
constexpr auto adhoc_exact_fields() {
    return std::make_tuple(field("id", &AdhocMatch::id), field("name", &AdhocMatch::name),
                           field("type", &AdhocMatch::type));
}

constexpr auto adhoc_similar_fields() {
    return std::tuple_cat(std::make_tuple(field("distance", &AdhocMatch::distance)), adhoc_exact_fields());
}

struct AdhocEntry {
    OrderedJson exact;  // matches written through adhoc_exact_fields
    std::string query;
    OrderedJson similar;  // through adhoc_similar_fields
};

constexpr auto record_fields(std::type_identity<AdhocEntry>) {
    return std::make_tuple(field("exact", &AdhocEntry::exact), field("query", &AdhocEntry::query),
                           field("similar", &AdhocEntry::similar));
}

// One entry per non-blank name, in order: the names of live taxa equal to it
// ignoring case (full Unicode lower case), or, when there is none, up to
// `max_similar` (0 counts as 1) names within 6 edits, closest first.
Result<OrderedJson> report_adhoc(db::Connection& conn, const std::vector<std::string>& names, uint64_t max_similar);

// The eight gap lists under their keys.
Result<OrderedJson> report_quality(db::Connection& conn);

}  // namespace tk
