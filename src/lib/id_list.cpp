/*
 * Filters ids through a hash set whose insert reports first sightings, so 7, 3, 7 gives 7, 3.
 */
#include "lib/id_list.h"

#include <unordered_set>

namespace tk {

std::vector<int64_t> ids_distinct(const std::vector<int64_t>& ids) {
    std::vector<int64_t> out;
    out.reserve(ids.size());
    std::unordered_set<int64_t> seen;
    seen.reserve(ids.size());
    for (int64_t id : ids)
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

}  // namespace tk
