// The two statements that saving an online photo needs beyond the media
// library's own: the credits of a newly made item, and whether the item
// already hangs on the taxon itself (not on one of its topics).
#pragma once

#include <cstdint>
#include <string>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

struct MediaCredits {
    std::string caption;
    std::string creator;
    std::string license;
    std::string source_url;
    std::string rights_holder;
};

// Written as given; empty texts stay empty.
Status media_credits_set(db::Connection& conn, int64_t media_id, const MediaCredits& credits);

Result<bool> media_taxon_link_exists(db::Connection& conn, int64_t media_id, int64_t taxon_id);

}  // namespace tk
