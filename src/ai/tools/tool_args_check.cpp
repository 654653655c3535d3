/*
 * Holds a tool call's arguments against the tool's schema and stops at the first mismatch with an
 * Indonesian sentence. tool_args_check looks for missing required names first, then passes each
 * given value that has a rule to fault. fault judges type, range, enum and list elements in that
 * order and recurses into elements, while accepts words what the same schema would take. A refusal
 * and its explanation are thus read from one schema.
 */
#include "ai/tools/tool_args_check.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tk {

namespace {

// Null stands both for a missing key and for a schema that is not an object, so callers can chain
// lookups without testing first. The pointer reaches into the schema and lives no longer than it.
const Json* member(const Json& schema, std::string_view key) {
    if (!schema.is_object()) return nullptr;
    auto it = schema.find(key);
    return it == schema.end() ? nullptr : &*it;
}

// An unknown type name accepts any value. "number" also takes integers, so 5 passes both "number"
// and "integer".
bool type_is(const Json& v, std::string_view type) {
    if (type == "string") return v.is_string();
    // Written without fraction or exponent: 5.0 is what the readers behind
    // the tools cannot take, so it is refused here rather than defaulted there.
    if (type == "integer") return v.is_number_integer();
    if (type == "number") return v.is_number();
    if (type == "boolean") return v.is_boolean();
    if (type == "array") return v.is_array();
    if (type == "object") return v.is_object();
    if (type == "null") return v.is_null();
    return true;
}

// A missing type restricts nothing. With a list one matching name is enough, and an empty list
// refuses every value.
bool type_matches(const Json& v, const Json& schema) {
    const Json* type = member(schema, "type");
    if (!type) return true;
    if (type->is_string()) return type_is(v, type->get_ref<const std::string&>());
    if (type->is_array()) {
        for (const Json& t : *type)
            if (t.is_string() && type_is(v, t.get_ref<const std::string&>())) return true;
        return false;
    }
    return true;
}

// Only the plain string counts. A type list such as integer or null makes this false, and fault
// then compares a number with the bounds as doubles.
bool is_integer_schema(const Json& schema) {
    const Json* type = member(schema, "type");
    return type && type->is_string() && *type == "integer";
}

// The defaults span all of int64_t, so a side the schema leaves out refuses nothing.
struct Bounds {
    int64_t low = std::numeric_limits<int64_t>::min();
    int64_t high = std::numeric_limits<int64_t>::max();
    bool own = false;  // the schema gave one
};

Bounds integer_bounds(const Json& schema) {
    Bounds b;
    if (const Json* lo = member(schema, "minimum"); lo && json_as_int(*lo)) b.low = *json_as_int(*lo), b.own = true;
    if (const Json* hi = member(schema, "maximum"); hi && json_as_int(*hi)) b.high = *json_as_int(*hi), b.own = true;
    return b;
}

// With neither side set the last line prints the full int64_t range. fault gets there for
// 9223372036854775808, which is an integer in JSON but one too large for int64_t.
std::string integer_words(const Bounds& b) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    if (b.low != kMin && b.high == kMax) return fmt::format("bilangan bulat paling kecil {}", b.low);
    if (b.low == kMin && b.high != kMax) return fmt::format("bilangan bulat paling besar {}", b.high);
    return fmt::format("bilangan bulat antara {} dan {}", b.low, b.high);
}

std::string listed(const Json& values) {
    std::string out;
    for (const Json& v : values) {
        if (!out.empty()) out += ", ";
        // An empty string is shown as two quote marks, since bare it would leave only a gap
        // between commas.
        if (v.is_string()) out += v.get_ref<const std::string&>().empty() ? "\"\"" : v.get_ref<const std::string&>();
        else out += json_dump(v);
    }
    return out;
}

// What a value of this schema may be, as the end of "Argumen `x` harus …".
std::string accepts(const Json& schema) {
    // The enum goes before the type, so a wrong type is answered with the allowed spellings and
    // not just "teks".
    if (const Json* values = member(schema, "enum"); values && values->is_array())
        return "salah satu dari: " + listed(*values);
    const Json* type = member(schema, "type");
    const std::string t = type && type->is_string() ? type->get<std::string>() : std::string();
    if (t == "integer") {
        const Bounds b = integer_bounds(schema);
        return b.own ? integer_words(b) : "bilangan bulat";
    }
    if (t == "number") return "angka";
    if (t == "string") return "teks";
    if (t == "boolean") return "true atau false";
    if (t == "object") return "objek";
    if (t == "null") return "null";
    if (t == "array") {
        const Json* items = member(schema, "items");
        if (!items) return "daftar";
        if (member(*items, "enum")) return "daftar yang tiap elemennya " + accepts(*items);
        return "daftar " + accepts(*items);
    }
    return "nilai JSON";
}

// Why the value does not fit the schema, as the end of "Argumen `x` …";
// none when it fits.
std::optional<std::string> fault(const Json& v, const Json& schema) {
    // The type goes first because the later steps rely on it: the integer branch below only sees
    // JSON integers.
    if (!type_matches(v, schema)) return "harus " + accepts(schema);
    if (is_integer_schema(schema)) {
        const Bounds b = integer_bounds(schema);
        const std::optional<int64_t> n = json_as_int(v);
        if (!n || *n < b.low || *n > b.high) return "harus " + integer_words(b);
    } else if (v.is_number()) {
        const double x = v.get<double>();
        const Json* lo = member(schema, "minimum");
        const Json* hi = member(schema, "maximum");
        // Each side is tested only when it is a number. With minimum 0 alone, -1 gives "harus
        // angka antara 0 dan ∞".
        if ((lo && lo->is_number() && x < lo->get<double>()) || (hi && hi->is_number() && x > hi->get<double>()))
            return fmt::format("harus angka antara {} dan {}", lo ? json_dump(*lo) : "-∞", hi ? json_dump(*hi) : "∞");
    }
    if (const Json* values = member(schema, "enum"); values && values->is_array()) {
        bool found = false;
        for (const Json& e : *values) found = found || e == v;
        if (!found) return "harus " + accepts(schema);
    }
    if (const Json* items = member(schema, "items"); items && v.is_array()) {
        // The element's own reason is dropped and only its position is told, counted from 1.
        for (size_t i = 0; i < v.size(); ++i)
            if (fault(v[i], *items)) return fmt::format("harus {} (elemen ke-{} tidak sesuai)", accepts(schema), i + 1);
    }
    return std::nullopt;
}

// Empty when there are no properties, which the caller words as a tool without arguments.
std::string property_names(const Json* properties) {
    std::string out;
    if (properties && properties->is_object())
        for (const auto& [name, _] : properties->items()) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

Status tool_args_check(const Json& schema, const Json& args) {
    static const Json kNoArguments = Json::object();
    const Json& given = args.is_null() ? kNoArguments : args;
    if (!given.is_object())
        return fail(fmt::format("Argumen tool harus berupa objek JSON yang berkunci nama argumen, bukan {}",
                                json_type_name(given)));
    static const Json kAnything = Json::object();
    const Json* properties = member(schema, "properties");
    auto property = [&](const std::string& name) -> const Json* {
        return properties ? member(*properties, name) : nullptr;
    };
    if (const Json* required = member(schema, "required"); required && required->is_array()) {
        for (const Json& name : *required) {
            // Only presence is tested. A required key given as null passes here and is judged by
            // its type in the loop below.
            if (!name.is_string() || given.contains(name.get_ref<const std::string&>())) continue;
            const Json* p = property(name.get_ref<const std::string&>());
            // A name that is required but not described falls back to the empty schema, which
            // accepts words as "nilai JSON".
            return fail(fmt::format("Argumen `{}` ({}) wajib diisi", name.get_ref<const std::string&>(),
                                    accepts(p ? *p : kAnything)));
        }
    }
    const Json* others = member(schema, "additionalProperties");
    for (const auto& [key, value] : given.items()) {
        const Json* p = property(key);
        // Only a literal false refuses unknown keys. The schemas schema_of builds lack the
        // keyword, so extra keys pass for them.
        if (!p && others && others->is_boolean() && !others->get<bool>()) {
            const std::string known = property_names(properties);
            if (known.empty()) return fail(fmt::format("Argumen `{}` tidak dikenal: tool ini tanpa argumen", key));
            return fail(fmt::format("Argumen `{}` tidak dikenal; yang dikenal: {}", key, known));
        }
        // An object under additionalProperties is the rule for each key that properties does not
        // name.
        const Json* rule = p ? p : (others && others->is_object() ? others : nullptr);
        if (!rule) continue;
        if (auto why = fault(value, *rule)) return fail(fmt::format("Argumen `{}` {}", key, *why));
    }
    return {};
}

}  // namespace tk
