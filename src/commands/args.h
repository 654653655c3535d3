// Decoding of IPC command arguments. The interface sends one JSON object per
// call; a handler reads its keys one by one, in its own parameter order, and
// the first key that is missing or has the wrong shape ends the call with the
// dispatcher's fixed texts:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"
// Value conversion lives in `json_value_as<T>`, which record owners reuse in
// their own `read_json` functions so that a wrong field inside a record is
// described the same way as a wrong top-level argument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/user_file.h"

namespace tk {

// Converts one JSON value to T, or fails with a short description of the
// mismatch (Indonesian, no key names; callers add where it happened).
// Supported: int64_t, int, uint64_t, uint32_t, bool, double, std::string,
// std::filesystem::path (a text without NUL bytes), Json (any value),
// std::optional<T> (null is absent), std::vector<T>, and records for which
// a `Status read_json(const Json&, T&)` is found by argument-dependent
// lookup (or, failing that, a nlohmann from_json).
template <class T>
Result<T> json_value_as(const Json& v);

namespace args_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

Error type_mismatch(std::string_view expected, const Json& v);
Result<int64_t> as_int64(const Json& v);
Result<uint64_t> as_uint64(const Json& v);
Result<double> as_double(const Json& v);

}  // namespace args_detail

template <class T>
Result<T> json_value_as(const Json& v) {
    using namespace args_detail;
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

// Reads keys of one JSON object: the shared core of argument decoding and of
// the `read_json` functions of records. A missing key (or null) leaves an
// optional absent and a plain field untouched; a present key of the wrong
// shape fails with "kolom `key`: ..." so nested records say where they broke.
class JsonFields {
public:
    explicit JsonFields(const Json& obj) : obj_(obj) {}

    // Leaves `out` unchanged when the key is absent or null.
    template <class T>
    Status read(std::string_view key, T& out) const {
        auto it = obj_.find(key);
        if (it == obj_.end() || it->is_null()) return {};
        auto r = json_value_as<T>(*it);
        if (!r) return fail(std::move(r).error().wrap(fmt::format("kolom `{}`", key)));
        out = std::move(*r);
        return {};
    }

private:
    const Json& obj_;
};

// The argument object of one invocation.
class Args {
public:
    // Parses the raw argument text. An empty text is an empty object. A key
    // given twice anywhere inside a top-level value is not an error yet: it
    // fails the call only when the handler reads that argument, as an invalid
    // value of it.
    static Result<Args> parse(std::string command, std::string_view json_text);
    // From an already parsed object (front ends that build arguments in memory).
    static Args from_object(std::string command, Json object);

    const std::string& command() const { return command_; }
    bool has(std::string_view key) const;

    // A required argument: fails with the missing-key text when absent, and
    // with the invalid-args text when null or of the wrong shape.
    template <class T>
    Result<T> req(std::string_view key) const {
        TK_ASSIGN(const Json* v, lookup(key));
        if (!v) return fail(missing(key));
        auto r = json_value_as<T>(*v);
        if (!r) return fail(invalid(key, r.error()));
        return r;
    }

    // An optional argument: absent or null is none.
    template <class T>
    Result<std::optional<T>> opt(std::string_view key) const {
        TK_ASSIGN(const Json* v, lookup(key));
        if (!v || v->is_null()) return std::optional<T>{};
        auto r = json_value_as<T>(*v);
        if (!r) return fail(invalid(key, r.error()));
        return std::optional<T>{std::move(*r)};
    }

    Result<int64_t> req_int(std::string_view key) const { return req<int64_t>(key); }
    Result<std::optional<int64_t>> opt_int(std::string_view key) const { return opt<int64_t>(key); }
    Result<uint64_t> req_uint(std::string_view key) const { return req<uint64_t>(key); }
    Result<std::optional<uint64_t>> opt_uint(std::string_view key) const { return opt<uint64_t>(key); }
    Result<bool> req_bool(std::string_view key) const { return req<bool>(key); }
    Result<std::optional<bool>> opt_bool(std::string_view key) const { return opt<bool>(key); }
    Result<std::string> req_string(std::string_view key) const { return req<std::string>(key); }
    Result<std::optional<std::string>> opt_string(std::string_view key) const { return opt<std::string>(key); }
    Result<double> req_double(std::string_view key) const { return req<double>(key); }
    Result<std::optional<double>> opt_double(std::string_view key) const { return opt<double>(key); }
    Result<std::vector<int64_t>> req_int_array(std::string_view key) const { return req<std::vector<int64_t>>(key); }
    Result<std::vector<std::string>> req_string_array(std::string_view key) const {
        return req<std::vector<std::string>>(key);
    }
    // Every argument that names a file or folder is read as a path, so a NUL
    // byte inside it is refused with the invalid-args text.
    Result<std::filesystem::path> req_path(std::string_view key) const { return req<std::filesystem::path>(key); }
    Result<std::optional<std::filesystem::path>> opt_path(std::string_view key) const {
        return opt<std::filesystem::path>(key);
    }
    Result<std::vector<std::filesystem::path>> req_path_array(std::string_view key) const {
        return req<std::vector<std::filesystem::path>>(key);
    }
    // A record argument decoded by its owner's `read_json`.
    template <class T>
    Result<T> record(std::string_view key) const {
        return req<T>(key);
    }
    template <class T>
    Result<std::optional<T>> opt_record(std::string_view key) const {
        return opt<T>(key);
    }

    // The dispatcher's texts, for handlers that check a value themselves.
    Error missing(std::string_view key) const;
    Error invalid(std::string_view key, const Error& why) const;

private:
    // The value under `key`, null pointer when absent, or the deferred
    // duplicate-key failure of that argument.
    Result<const Json*> lookup(std::string_view key) const;

    std::string command_;
    Json obj_ = Json::object();
    std::map<std::string, std::string, std::less<>> duplicates_;
};

}  // namespace tk
