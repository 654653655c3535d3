// What kind of medium a file is and which MIME type it carries, decided from
// its extension alone; the file's content is never examined.
#pragma once

#include <string_view>

namespace tk {

struct MediaKind {
    std::string_view media_type;  // image | video | audio | document | other
    std::string_view mime;
};

// Extension without the dot, any case. Unknown and empty extensions give
// ("other", "application/octet-stream").
MediaKind media_kind_from_extension(std::string_view extension);

}  // namespace tk
