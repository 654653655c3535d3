// The statement that saving an online photo needs beyond the media
// library's own: the credits of a newly made item, with its source address.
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

}  // namespace tk
