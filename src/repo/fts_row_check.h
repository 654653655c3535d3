// Whether one taxon's search-index row matches a full-text query, without
// asking the index for every match first.
//
// Walking taxa in a display order and testing each one beats collecting and
// sorting all matches when a text matches a large share of a project, but
// only if the test is cheap: the index itself needs a seek through every
// term's long list of matches per taxon. For the usual case, an ASCII term
// and an ASCII row, the answer follows from the row's stored text alone: a
// quoted term of three or more characters matches exactly where it occurs
// as a substring once ASCII letters are lower-cased, which is how the
// trigram index folds them. Any other term or row is handed to the index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

class FtsRowCheck {
public:
    // `terms` as the user's words (quotes are dropped as for the query);
    // `column` "names" or "content" limits the match to that column, an
    // empty one lets every term match in either.
    FtsRowCheck(db::Connection& conn, const std::vector<std::string>& terms, std::string column);

    Result<bool> matches(int64_t taxon_id);

private:
    Result<bool> index_says(int64_t taxon_id);

    db::Connection& conn_;
    std::string column_;
    std::string query_;
    std::vector<std::string> ascii_terms_;  // lower-cased; empty when the index must answer
};

}  // namespace tk
