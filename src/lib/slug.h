// Slugs: the file names, anchors and ids made from a name people typed. Every
// slug of the program is made the one way, by a rule that says only what
// differs (the separator, whether "_" is kept, the length, the fallback): the
// ASCII letters and digits are kept, upper case lowered, and each run of
// anything else becomes one separator, never at either end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tk {

struct SlugRule {
    char separator;
    bool keep_underscore;
    size_t max_length;          // the slug is cut here, after the runs are joined
    std::string_view fallback;  // for a name with nothing left to keep
};

std::string slug_make(std::string_view text, const SlugRule& rule);

}  // namespace tk
