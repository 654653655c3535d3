// Everything the entity view shows of one taxon, read in one go under the
// caller's hold of the connection so the parts agree with each other.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"
#include "repo/record_lists.h"
#include "repo/records.h"

namespace tk {

struct TaxonDetail {
    Taxon taxon;
    std::vector<LineageEntry> lineage;
    std::vector<AltName> alt_names;
    std::vector<TopicContent> contents;
    std::vector<int64_t> subsets;
    std::vector<MediaLink> media;
    std::vector<Reference> references;
    std::vector<Occurrence> occurrences;
    int64_t child_count = 0;
    std::optional<TaxonStatus> status;
};

// A media link is written with its media record beside the link's columns.
OrderedJson media_links_to_json(const std::vector<MediaLink>& links);

constexpr auto record_fields(std::type_identity<TaxonDetail>) {
    using D = TaxonDetail;
    return std::make_tuple(field("taxon", &D::taxon), field("lineage", &D::lineage), field("altNames", &D::alt_names),
                           field("contents", &D::contents), field("subsets", &D::subsets),
                           field("media", &D::media, media_links_to_json), field("references", &D::references),
                           field("occurrences", &D::occurrences), field("childCount", &D::child_count),
                           field("status", &D::status));
}

// The taxon's record, ancestors, names, contents, subsets, media links,
// references, occurrences, live child count and status.
// A trashed taxon is answered in full; an unknown id fails with
// kTaxonNotFound (repo/taxon_reads.h) and nothing else is read.
Result<TaxonDetail> taxon_detail_load(db::Connection& conn, int64_t id);

// The detail as one JSON object, keys in field order.
Result<OrderedJson> taxon_detail_json(db::Connection& conn, int64_t id);

}  // namespace tk
