// Two small pieces every serialiser of the repository's answers needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"

namespace tk {

// Adds `key` with the integer, or with null when there is none.
void json_map_put_opt_i64(OrderedJson& object, const std::string& key, const std::optional<int64_t>& value);
void json_map_put_opt_i64(Json& object, const std::string& key, const std::optional<int64_t>& value);

OrderedJson json_string_array(const std::vector<std::string>& items);

}  // namespace tk
