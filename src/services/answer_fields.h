// Lenient readers for the answers of the name services. An answer may lack
// a key or hold a value of another type than documented; such a field counts
// as empty, so one odd field never loses the rest of a result. Nothing here
// throws, whatever the answer holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace tk {

// The member `key` of an object, or null when `value` is no object or lacks it.
const Json* answer_member(const Json* value, std::string_view key);
// A text member trimmed at both ends; empty when missing or not a text.
std::string answer_text(const Json* value, std::string_view key);
// An integer member in the signed 64-bit range; none when missing, a
// fraction, out of range or not a number.
std::optional<int64_t> answer_int(const Json* value, std::string_view key);
// True only for the boolean true.
bool answer_true(const Json* value, std::string_view key);

}  // namespace tk
