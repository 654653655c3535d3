// Earlier versions of topic contents: the list a taxon shows, restoring one
// (which brings a deleted topic back first), and the contents of the whole
// project as the bulk edits read them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct ContentVersion {
    int64_t id = 0;
    int64_t topic_id = 0;  // negative: a deleted topic
    std::string topic_title;
    std::string html;
    std::string saved_at;
    bool topic_deleted = false;
};

constexpr auto record_fields(std::type_identity<ContentVersion>) {
    using V = ContentVersion;
    return std::make_tuple(field("id", &V::id), field("topicId", &V::topic_id), field("topicTitle", &V::topic_title),
                           field("html", &V::html), field("savedAt", &V::saved_at),
                           field("topicDeleted", &V::topic_deleted));
}

OrderedJson content_version_to_json(const ContentVersion& v);

// The taxon's newest 200 versions, newest first.
Result<std::vector<ContentVersion>> content_history_load(db::Connection& conn, int64_t taxon_id);

// Makes the version the taxon's content again, in one transaction. A version
// of a deleted topic re-creates that topic (or joins a live one of the same
// title) and gives every other taxon without content its last version.
Status content_version_restore(db::Connection& conn, int64_t version_id);

// How many other taxa hold a version of the deleted topic of this version;
// a version id no row has fails, naming it.
Result<int64_t> content_restore_spread_count(db::Connection& conn, int64_t version_id);

// One stored content.
struct ContentRow {
    int64_t taxon_id = 0;
    int64_t topic_id = 0;
    std::string html;
    std::string taxon_name;   // only from contents_of_live_taxa
    std::string topic_title;  // only from contents_of_live_taxa
};
// Every content, trashed taxa included, read to the end before returning.
Result<std::vector<ContentRow>> contents_all(db::Connection& conn);
// Every content of a live taxon with its taxon's name and topic's title.
Result<std::vector<ContentRow>> contents_of_live_taxa(db::Connection& conn);

}  // namespace tk
