// Find and replace over every topic content of a project, and cleaning all
// contents of word-processor markup. Search patterns come from the user, so
// they are compiled with a match limit: a pattern that would backtrack
// without end fails with a message instead of hanging the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/project_folder.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"
#include "lib/regex.h"

namespace tk {

struct FindOpts {
    bool case_sensitive = false;
    bool whole_word = false;
    bool regex = false;
};
// All three keys are required.
Status read_json(const Json& j, FindOpts& out);

struct ContentHit {
    int64_t taxon_id = 0;
    int64_t topic_id = 0;
    std::string taxon_name;
    std::string topic_title;
    int64_t matches = 0;
    std::string snippet;
};

constexpr auto record_fields(std::type_identity<ContentHit>) {
    using H = ContentHit;
    return std::make_tuple(field("taxonId", &H::taxon_id), field("topicId", &H::topic_id),
                           field("taxonName", &H::taxon_name), field("topicTitle", &H::topic_title),
                           field("matches", &H::matches), field("snippet", &H::snippet));
}

OrderedJson content_hit_to_json(const ContentHit& h);

// "Teks pencarian kosong" or "Pola regex tidak valid: {}".
Result<Regex> find_pattern_build(std::string_view find, const FindOpts& opts);

// Up to 140 characters of the text, from 41 before the match start.
std::string find_snippet(std::string_view text, size_t match_begin);

// Hits in the plain text of every content of a live taxon.
Result<std::vector<ContentHit>> content_find(db::Connection& conn, std::string_view find, const FindOpts& opts);

// Replaces in the text between tags of the targeted contents (all when none)
// and answers how many contents changed. Takes a backup first; without one
// nothing is changed.
Result<int64_t> content_replace(OpenProject& project, std::string_view find, std::string_view replace,
                                const FindOpts& opts,
                                const std::optional<std::vector<std::pair<int64_t, int64_t>>>& targets);

// Cleans every content; answers how many changed. Takes a backup first.
Result<int64_t> content_clean_all(OpenProject& project);

}  // namespace tk
