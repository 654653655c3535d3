// Strict JSON reading and compact writing. The IPC argument decoding needs to
// refuse an object that names a key twice and to tell integers from floats,
// which the plain nlohmann parse does not do on its own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/error.h"
#include "lib/user_file.h"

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

// A JSON array with one element per item, each written by `to_json_fn`.
template <class Items, class F>
OrderedJson json_array_of(const Items& items, F to_json_fn) {
    OrderedJson out = OrderedJson::array();
    for (const auto& item : items) out.push_back(to_json_fn(item));
    return out;
}

// Integer views that refuse floats, and refuse out-of-range values.
std::optional<int64_t> json_as_int(const Json& value);
std::optional<uint64_t> json_as_uint(const Json& value);
// JSON type name for messages ("teks", "bilangan bulat", ...).
std::string json_type_name(const Json& value);

// Converts one JSON value to T, or fails with a short description of the
// mismatch (Indonesian, no key names; callers add where it happened).
// Supported: int64_t, int, uint64_t, uint32_t, bool, double, std::string,
// std::filesystem::path (a text without NUL bytes), Json (any value),
// std::optional<T> (null is absent), std::vector<T>,
// std::array<T, N> (exactly N elements), and
// records for which a `Status read_json(const Json&, T&)` is found by
// argument-dependent lookup (or, failing that, a nlohmann from_json).
template <class T>
Result<T> json_value_as(const Json& v);

namespace json_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, size_t N>
struct is_array<std::array<T, N>> : std::true_type {};

Error type_mismatch(std::string_view expected, const Json& v);
Result<int64_t> as_int64(const Json& v);
Result<uint64_t> as_uint64(const Json& v);
Result<double> as_double(const Json& v);

}  // namespace json_detail

template <class T>
Result<T> json_value_as(const Json& v) {
    using namespace json_detail;
    if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return fail(type_mismatch("boolean", v));
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return fail(type_mismatch("teks", v));
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        // Checked here, before any handler can hand the text to the system.
        if (!v.is_string()) return fail(type_mismatch("teks", v));
        TK_TRY(path_text_check(v.get_ref<const std::string&>()));
        return std::filesystem::path(v.get<std::string>());
    } else if constexpr (std::is_same_v<T, double>) {
        return as_double(v);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return as_int64(v);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return as_uint64(v);
    } else if constexpr (std::is_same_v<T, int>) {
        TK_ASSIGN(int64_t i, as_int64(v));
        if (i < INT32_MIN || i > INT32_MAX) return fail(fmt::format("bilangan {} di luar jangkauan", i));
        return static_cast<int>(i);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        TK_ASSIGN(uint64_t u, as_uint64(v));
        if (u > UINT32_MAX) return fail(fmt::format("bilangan {} di luar jangkauan", u));
        return static_cast<uint32_t>(u);
    } else if constexpr (is_optional<T>::value) {
        if (v.is_null()) return T{};
        TK_ASSIGN(auto inner, json_value_as<typename T::value_type>(v));
        return T{std::move(inner)};
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array()) return fail(type_mismatch("larik", v));
        T out;
        out.reserve(v.size());
        for (size_t i = 0; i < v.size(); ++i) {
            auto item = json_value_as<typename T::value_type>(v[i]);
            if (!item) return fail(std::move(item).error().wrap(fmt::format("elemen {}", i)));
            out.push_back(std::move(*item));
        }
        return out;
    } else if constexpr (is_array<T>::value) {
        T out{};
        if (!v.is_array()) return fail(type_mismatch("larik", v));
        if (v.size() != out.size())
            return fail(fmt::format("diharapkan larik {} elemen, bukan {} elemen", out.size(), v.size()));
        for (size_t i = 0; i < out.size(); ++i) {
            auto item = json_value_as<typename T::value_type>(v[i]);
            if (!item) return fail(std::move(item).error().wrap(fmt::format("elemen {}", i)));
            out[i] = std::move(*item);
        }
        return out;
    } else if constexpr (requires(T& t) {
                             { read_json(v, t) } -> std::same_as<Status>;
                         }) {
        T out{};
        TK_TRY(read_json(v, out));
        return out;
    } else {
        try {
            return v.get<T>();
        } catch (const std::exception& e) {
            return fail(std::string(e.what()));
        }
    }
}

// What null means for a field that is not optional.
enum class NullField {
    wrong_type,  // a value of the wrong shape, like any other
    absent,      // the same as a missing key
};

// Reads the fields of one JSON record: the one reader behind every record
// the interface, the assistant or a file sends in. A missing key leaves the
// field as it was, unknown keys are ignored, null is absent for an optional
// field. The first present value of the wrong shape is kept and later reads
// do nothing, so a reader is a plain list of `read` calls ending in `finish`.
// Failures name the record and the field:
//   "diharapkan objek struct {record}, bukan {type}"
//   "struct {record}: kolom `{key}`: {what json_value_as found}"
//   "struct {record}: kolom `{key}` wajib ada"
class JsonFields {
public:
    JsonFields(const Json& obj, std::string_view record, NullField null = NullField::wrong_type);

    template <class T>
    JsonFields& read(std::string_view key, T& out) {
        if (const Json* v = find(key)) {
            auto r = json_value_as<T>(*v);
            if (r) out = std::move(*r);
            else wrong(key, r.error());
        }
        return *this;
    }

    // Like read, but a missing key (or null) fails.
    template <class T>
    JsonFields& required(std::string_view key, T& out) {
        if (!error_ && !present(key)) error_ = missing(key);
        return read(key, out);
    }

    bool ok() const { return !error_; }
    Status status() const;
    template <class T>
    Result<T> finish(T value) const {
        if (error_) return fail(*error_);
        return value;
    }

private:
    bool present(std::string_view key) const;
    const Json* find(std::string_view key) const;
    void wrong(std::string_view key, const Error& why);
    Error missing(std::string_view key) const;

    const Json& obj_;
    std::string record_;
    NullField null_;
    std::optional<Error> error_;
};

}  // namespace tk
