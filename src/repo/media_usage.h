// Where every media item is used and what is wrong with it: unused, linked
// only to trashed taxa, its file gone, no or a restrictive licence, no
// creator, a copy of another item. Three queries for the whole report and one
// file examination per reported item; nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/project_folder.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct MediaUsageLink {
    std::optional<int64_t> taxon_id;
    std::optional<std::string> taxon_name;
    std::optional<std::string> rank;
    bool trashed = false;
    std::optional<std::string> topic;
    std::optional<std::string> term;
    bool primary = false;
};

struct MediaUsageItem {
    int64_t id = 0;
    std::string name;  // original name, else the stored file path
    std::string media_type;
    int64_t size_bytes = 0;
    std::string license;
    std::string creator;
    std::string caption;
    std::vector<MediaUsageLink> uses;
    std::vector<std::string> problems;  // in the fixed order of the problem words
    std::vector<int64_t> duplicate_of;
};

struct MediaUsageReport {
    std::vector<MediaUsageItem> items;
    std::vector<std::pair<std::string, int64_t>> counts;  // only problems that occur
    int64_t total_bytes = 0;
};

// The JSON keys and, in the same order, the links statement's columns after
// the media id.
constexpr auto record_fields(std::type_identity<MediaUsageLink>) {
    using L = MediaUsageLink;
    return std::make_tuple(field("taxonId", &L::taxon_id), field("taxonName", &L::taxon_name), field("rank", &L::rank),
                           field("trashed", &L::trashed), field("topic", &L::topic), field("term", &L::term),
                           field("primary", &L::primary));
}

constexpr auto record_fields(std::type_identity<MediaUsageItem>) {
    using I = MediaUsageItem;
    return std::make_tuple(field("id", &I::id), field("name", &I::name), field("mediaType", &I::media_type),
                           field("sizeBytes", &I::size_bytes), field("license", &I::license),
                           field("creator", &I::creator), field("caption", &I::caption), field("uses", &I::uses),
                           field("problems", &I::problems), field("duplicateOf", &I::duplicate_of));
}

// The counts as an object keyed by problem word.
OrderedJson media_usage_counts_to_json(const std::vector<std::pair<std::string, int64_t>>& counts);

constexpr auto record_fields(std::type_identity<MediaUsageReport>) {
    using R = MediaUsageReport;
    return std::make_tuple(field("items", &R::items), field("counts", &R::counts, media_usage_counts_to_json),
                           field("totalBytes", &R::total_bytes));
}

OrderedJson to_json(const MediaUsageReport& report);

// Without `ids` every item is reported; with a list only those items (an
// empty list gives an empty report). Copies are looked for in the whole
// library either way.
Result<MediaUsageReport> media_usage_query(OpenProject& project, const std::optional<std::vector<int64_t>>& ids);

// The licence test on its own: "nolicense", "restricted" or none.
std::optional<std::string> media_license_problem(const std::string& license);

}  // namespace tk
