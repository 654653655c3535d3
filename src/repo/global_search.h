// One search box over the whole project: taxa by their names, topic contents
// by their text (with a snippet around the hit), topics by title or group and
// media by caption, file name or creator. Four short lists, read only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct SearchEntityHit {
    int64_t id = 0;
    std::string scientific_name;
    std::string rank;
    std::string family;
    std::string common_name;
    std::string matched_name;  // the alternative name holding every term, when the scientific name does not
};

struct SearchContentHit {
    int64_t taxon_id = 0;
    int64_t topic_id = 0;
    std::string scientific_name;
    std::string rank;
    std::string topic_title;
    std::string snippet;
};

struct SearchTopicHit {
    int64_t id = 0;
    std::string title;
    std::string group_name;
    int64_t filled_count = 0;
};

struct SearchMediaHit {
    int64_t id = 0;
    std::optional<int64_t> taxon_id;  // first live taxon linked, by link id
    std::string caption;
    std::string original_name;
    std::string creator;
    std::string media_type;
    std::string taxon_name;
};

struct GlobalSearchResult {
    std::vector<SearchEntityHit> entities;
    std::vector<SearchContentHit> contents;
    std::vector<SearchTopicHit> topics;
    std::vector<SearchMediaHit> media;
};

constexpr auto record_fields(std::type_identity<SearchEntityHit>) {
    return std::make_tuple(
        field("id", &SearchEntityHit::id),
        field("scientificName", &SearchEntityHit::scientific_name),
        field("rank", &SearchEntityHit::rank),
        field("family", &SearchEntityHit::family),
        field("commonName", &SearchEntityHit::common_name),
        field("matchedName", &SearchEntityHit::matched_name));
}

constexpr auto record_fields(std::type_identity<SearchContentHit>) {
    return std::make_tuple(
        field("taxonId", &SearchContentHit::taxon_id),
        field("scientificName", &SearchContentHit::scientific_name),
        field("rank", &SearchContentHit::rank),
        field("topicId", &SearchContentHit::topic_id),
        field("topicTitle", &SearchContentHit::topic_title),
        field("snippet", &SearchContentHit::snippet));
}

constexpr auto record_fields(std::type_identity<SearchTopicHit>) {
    return std::make_tuple(
        field("id", &SearchTopicHit::id),
        field("title", &SearchTopicHit::title),
        field("groupName", &SearchTopicHit::group_name),
        field("filledCount", &SearchTopicHit::filled_count));
}

constexpr auto record_fields(std::type_identity<SearchMediaHit>) {
    return std::make_tuple(
        field("id", &SearchMediaHit::id),
        field("caption", &SearchMediaHit::caption),
        field("originalName", &SearchMediaHit::original_name),
        field("creator", &SearchMediaHit::creator),
        field("mediaType", &SearchMediaHit::media_type),
        field("taxonId", &SearchMediaHit::taxon_id),
        field("taxonName", &SearchMediaHit::taxon_name));
}

constexpr auto record_fields(std::type_identity<GlobalSearchResult>) {
    return std::make_tuple(
        field("entities", &GlobalSearchResult::entities),
        field("contents", &GlobalSearchResult::contents),
        field("topics", &GlobalSearchResult::topics),
        field("media", &GlobalSearchResult::media));
}

OrderedJson to_json(const GlobalSearchResult& result);

// `limit` is per list: 0 counts as 1, more than 50 as 50.
Result<GlobalSearchResult> global_search_query(db::Connection& conn, const std::string& text, uint64_t limit);

// The snippet of a content hit: a window of the plain text around the first
// occurrence of `first_term` (already lower-cased), counted in characters of
// the text as stored, white space collapsed, with "…" where text was cut.
std::string search_snippet(const std::string& plain, const std::string& first_term);

// Binds ?1 and ?2; fails unless the statement has exactly those two parameters.
Status bind_two_texts(db::Stmt& st, const std::string& first, const std::string& second);

}  // namespace tk
