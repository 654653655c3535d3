/*
 * Puts optional integers and string lists into JSON, keeping the key with null when a value is
 * absent.
 */
#include "repo/json_build.h"

namespace tk {

void json_map_put_opt_i64(OrderedJson& object, const std::string& key, const std::optional<int64_t>& value) {
    object[key] = value ? OrderedJson(*value) : OrderedJson(nullptr);
}

void json_map_put_opt_i64(Json& object, const std::string& key, const std::optional<int64_t>& value) {
    object[key] = value ? Json(*value) : Json(nullptr);
}

OrderedJson json_string_array(const std::vector<std::string>& items) {
    // Starts as an array so that an empty list gives [] and not null.
    OrderedJson arr = OrderedJson::array();
    for (const auto& s : items) arr.push_back(s);
    return arr;
}

}  // namespace tk
