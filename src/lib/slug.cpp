#include "lib/slug.h"

namespace tk {

std::string slug_make(std::string_view text, const SlugRule& rule) {
    std::string out;
    out.reserve(text.size() < rule.max_length ? text.size() : rule.max_length);
    bool gap = false;
    // Bytes of a character beyond ASCII are never kept, so they join the run
    // of separators whatever their encoding.
    for (const char ch : text) {
        char kept = 0;
        if (ch >= 'A' && ch <= 'Z') kept = static_cast<char>(ch - 'A' + 'a');
        else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || (ch == '_' && rule.keep_underscore)) kept = ch;
        if (!kept) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += rule.separator;
        gap = false;
        out += kept;
    }
    if (out.size() > rule.max_length) out.resize(rule.max_length);
    return out.empty() ? std::string(rule.fallback) : out;
}

}  // namespace tk
