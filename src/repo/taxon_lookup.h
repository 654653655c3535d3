// Small reads behind the interface's pickers: the type-ahead taxon picker and
// the list of families. Trashed taxa never appear in either.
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
#include "repo/records.h"

namespace tk {

struct TaxonPick {
    int64_t id = 0;
    std::string name;  // scientific name
    std::string rank;
};

constexpr auto record_fields(std::type_identity<TaxonPick>) {
    return std::make_tuple(field("id", &TaxonPick::id), field("name", &TaxonPick::name),
                           field("rank", &TaxonPick::rank));
}

OrderedJson taxon_pick_to_json(const TaxonPick& p);

// At most 20 live taxa whose scientific name contains the trimmed text
// (ASCII case ignored; "%" and "_" stay wildcards), shortest names first.
// Runs on every pause in typing, so its statement stays prepared.
Result<std::vector<TaxonPick>> taxon_lookup_query(db::Connection& conn, std::string_view text);

// One entry per family of live taxa, families that differ only in ASCII case
// counted together; id 0 and no colour.
Result<std::vector<NamedCount>> families_load(db::Connection& conn);

}  // namespace tk
