// Lists of record ids handed in from outside (the interface, the assistant,
// the command line). Such a list may name one record many times; every bulk
// operation works on each record once, so a repeated id costs nothing and
// is counted once.
#pragma once

#include <cstdint>
#include <vector>

namespace tk {

// The ids in the order they first appear, each once.
std::vector<int64_t> ids_distinct(const std::vector<int64_t>& ids);

}  // namespace tk
