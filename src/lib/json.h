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

// Deepest nesting of arrays and objects any reader accepts. Copying, writing
// and comparing parsed values recurse once per level, so a text nested a few
// hundred thousand levels deep would exhaust the stack; no document of ours
// comes near this.
inline constexpr size_t kJsonMaxDepth = 512;

// Fails with "JSON bersarang terlalu dalam (lebih dari {} tingkat)" when
// arrays and objects nest deeper than kJsonMaxDepth. A linear scan of the
// text, so a hostile text is refused before any value is built.
Status json_depth_check(std::string_view text);

// Parses one JSON text, refusing nesting beyond kJsonMaxDepth. With DuplicateKeys::refuse an object naming a key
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
