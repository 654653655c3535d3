// Name look-ups in ChecklistBank, which serves the Catalogue of Life and the
// World Checklist of Vascular Plants behind POWO, and in POWO itself.
#pragma once

#include <string_view>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/name_check.h"

namespace tk {

inline constexpr const char* kColDataset = "3LR";
inline constexpr const char* kWcvpDataset = "2232";

// Matches the name in one dataset; `label` becomes the result's source.
// Only the match request can fail the look-up; the follow-up requests that
// fill the page, remarks, IPNI id and synonyms leave their fields empty
// when they fail. Every answer is cached for 30 days when `conn` is given.
Result<NameCheck> checklistbank_name_match(db::Connection* conn, std::string_view dataset, std::string_view label,
                                           std::string_view name, std::string_view authorship,
                                           std::string_view rank);

// Searches POWO by the name alone; when POWO fails or lists no result of the
// same name, the answer is the vascular-plant dataset's match, labelled
// "POWO (WCVP)", failure included.
Result<NameCheck> powo_name_search(db::Connection* conn, std::string_view name, std::string_view authorship,
                                   std::string_view rank);

}  // namespace tk
