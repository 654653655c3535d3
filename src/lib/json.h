// Strict JSON reading and compact writing. The IPC argument decoding needs to
// refuse an object that names a key twice and to tell integers from floats,
// which the plain nlohmann parse does not do on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/error.h"

namespace tk {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

enum class DuplicateKeys { refuse, last_wins };

// Parses one JSON text. With DuplicateKeys::refuse an object naming a key
// twice fails with "kunci `{}` muncul lebih dari sekali".
Result<Json> json_parse(std::string_view text, DuplicateKeys dup = DuplicateKeys::refuse);
// The same, keeping object keys in document order.
Result<OrderedJson> json_parse_ordered(std::string_view text, DuplicateKeys dup = DuplicateKeys::refuse);

// Compact text: no blanks between tokens, non-ASCII kept as UTF-8, invalid
// UTF-8 replaced rather than failing.
std::string json_dump(const Json& value);
std::string json_dump(const OrderedJson& value);
// Indented text for files people may read (two blanks per level).
std::string json_dump_pretty(const OrderedJson& value);

// Integer views that refuse floats, and refuse out-of-range values.
std::optional<int64_t> json_as_int(const Json& value);
std::optional<uint64_t> json_as_uint(const Json& value);
// JSON type name for messages ("teks", "bilangan bulat", ...).
std::string json_type_name(const Json& value);

}  // namespace tk
