/*
 * Parses JSON text under a nesting limit and an optional ban on repeated keys, writes it back out,
 * and supports typed reading of records. Both parse functions share one template, which scans the
 * depth before the library builds anything and turns exceptions into failed Results. The integer
 * views decide what fits, and the json_detail helpers add the wording when something does not.
 * JsonFields holds its first failure in error_, which find checks before each lookup.
 */
#include "lib/json.h"

#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "lib/json_error.h"

namespace tk {

namespace {

// Thrown from the parser callback to stop at the repeat, since returning false there would only
// discard a value. It does not derive from std::exception, so parse_impl can tell it from the
// library's failures.
struct DuplicateKey {
    std::string key;
};

template <class J>
Result<J> parse_impl(std::string_view text, DuplicateKeys dup) {
    TK_TRY(json_depth_check(text));
    // One set of names per object still open, innermost last. The same key in a parent and its
    // child is therefore no repeat: {"a":{"a":1}} passes, while {"a":1,"a":2} is refused.
    std::vector<std::set<std::string>> seen;
    typename J::parser_callback_t cb = nullptr;
    if (dup == DuplicateKeys::refuse) {
        cb = [&seen](int, nlohmann::json::parse_event_t ev, J& parsed) {
            using E = nlohmann::json::parse_event_t;
            if (ev == E::object_start) {
                seen.emplace_back();
            } else if (ev == E::object_end) {
                if (!seen.empty()) seen.pop_back();
            } else if (ev == E::key && !seen.empty()) {
                auto key = parsed.template get<std::string>();
                if (!seen.back().insert(key).second) throw DuplicateKey{key};
            }
            return true;
        };
    }
    try {
        // The last two arguments make the parser throw on bad syntax and treat comments as bad
        // syntax. With last_wins cb is empty and repeats are left to the library.
        return J::parse(text.begin(), text.end(), cb, true, false);
    } catch (const DuplicateKey& d) {
        return fail(fmt::format("kunci `{}` muncul lebih dari sekali", d.key));
    } catch (const std::exception& e) {
        return fail(json_library_error(e));
    }
}

}  // namespace

Status json_depth_check(std::string_view text) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so an escaped quote does not end the string and
            // brackets after it stay uncounted. A backslash at the very end moves i past the size,
            // which just ends the loop.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With the limit at 512, the 512th open bracket passes and the 513th fails.
            if (++depth > kJsonMaxDepth)
                return fail(fmt::format("JSON bersarang terlalu dalam (lebih dari {} tingkat)", kJsonMaxDepth));
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Reached only with depth above 0, since a surplus closer would wrap the unsigned
            // count. Refusing such text is left to the parser.
            --depth;
        }
    }
    return {};
}

Result<Json> json_parse(std::string_view text, DuplicateKeys dup) { return parse_impl<Json>(text, dup); }

Result<OrderedJson> json_parse_ordered(std::string_view text, DuplicateKeys dup) {
    return parse_impl<OrderedJson>(text, dup);
}

std::string json_dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string json_dump(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string json_dump_pretty(const OrderedJson& value) {
    return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<int64_t> json_as_int(const Json& value) {
    // Must come before is_number_integer, which is true for unsigned values too.
    // 9223372036854775807 is returned, and 9223372036854775808 gives nullopt instead of wrapping
    // to a negative number.
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

std::optional<uint64_t> json_as_uint(const Json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned, so from parsed text only negatives
        // get here. A value built in code from a signed integer may be non-negative and is
        // accepted.
        auto i = value.get<int64_t>();
        if (i < 0) return std::nullopt;
        return static_cast<uint64_t>(i);
    }
    return std::nullopt;
}

namespace json_detail {

Error type_mismatch(std::string_view expected, const Json& v) {
    return Error(fmt::format("diharapkan {}, bukan {}", expected, json_type_name(v)));
}

Result<int64_t> as_int64(const Json& v) {
    if (auto i = json_as_int(v)) return *i;
    // An unsigned value that json_as_int refused is above the int64_t maximum, so the message
    // names the number, not its type.
    if (v.is_number_unsigned()) return fail(fmt::format("bilangan {} di luar jangkauan", v.get<uint64_t>()));
    return fail(type_mismatch("bilangan bulat", v));
}

Result<uint64_t> as_uint64(const Json& v) {
    if (auto u = json_as_uint(v)) return *u;
    if (v.is_number_integer())
        return fail(fmt::format("diharapkan bilangan bulat tak negatif, bukan {}", v.get<int64_t>()));
    return fail(type_mismatch("bilangan bulat tak negatif", v));
}

Result<double> as_double(const Json& v) {
    // Integers are welcome where a decimal is expected: the interface sends 10
    // for 10.0.
    if (v.is_number()) return v.get<double>();
    return fail(type_mismatch("bilangan", v));
}

}  // namespace json_detail

// obj_ is a reference, so the JSON value must outlive the reader. A value that is no object sets
// error_ here, which keeps later reads from looking anything up in it.
JsonFields::JsonFields(const Json& obj, std::string_view record, NullField null)
    : obj_(obj), record_(record), null_(null) {
    if (!obj_.is_object())
        error_ = Error(fmt::format("diharapkan objek struct {}, bukan {}", record_, json_type_name(obj_)));
}

Status JsonFields::status() const {
    if (error_) return fail(*error_);
    return {};
}

// Null counts as missing here whatever null_ says, so required reports a null field as absent
// rather than as a wrong type.
bool JsonFields::present(std::string_view key) const {
    auto it = obj_.find(key);
    return it != obj_.end() && !it->is_null();
}

const Json* JsonFields::find(std::string_view key) const {
    if (error_) return nullptr;
    auto it = obj_.find(key);
    if (it == obj_.end()) return nullptr;
    // Under wrong_type a null goes on to json_value_as, where an optional becomes empty and an
    // int64_t fails. Under absent it stops here and the field keeps its earlier value.
    if (it->is_null() && null_ == NullField::absent) return nullptr;
    return &*it;
}

// read gets here only after find returned a value, which it does not do once error_ is set, so no
// earlier failure is overwritten.
void JsonFields::wrong(std::string_view key, const Error& why) {
    error_ = Error(fmt::format("struct {}: kolom `{}`: {}", record_, key, why.text()));
}

Error JsonFields::missing(std::string_view key) const {
    return Error(fmt::format("struct {}: kolom `{}` wajib ada", record_, key));
}

std::string json_type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "bilangan bulat";
        case Json::value_t::number_float: return "bilangan desimal";
        case Json::value_t::string: return "teks";
        case Json::value_t::array: return "larik";
        case Json::value_t::object: return "objek";
        default: return "nilai";
    }
}

}  // namespace tk
