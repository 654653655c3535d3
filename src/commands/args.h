// Decoding of IPC command arguments. The interface sends one JSON object per
// call; a handler reads its keys one by one, in its own parameter order, and
// the first key that is missing or has the wrong shape ends the call with the
// dispatcher's fixed texts:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"
// A text anywhere inside an argument that holds a NUL byte fails the reading
// of that argument with one sentence naming where it sits ("Teks `t.title`
// ..."): whatever a command stores, a NUL byte would be cut off by some
// reader later (the search index, a page, a spreadsheet), so no command may
// take one. Arguments read as paths keep their own rule and text.
// Value conversion is `json_value_as<T>` (lib/json.h), which the records'
// `read_json` functions reach through `JsonFields`, so that a wrong field
// inside a record is described the same way as a wrong top-level argument.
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

// One argument a handler reads, as a probing call notes it.
struct ArgRead {
    std::string key;
    bool required = false;
    // The value's shape in the words of the interface's types: "number",
    // "string", "boolean", "number[]", "string[]", "record" (a record or a
    // list of them) or "unknown" (JSON the handler takes apart itself).
    std::string_view shape;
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
    // An empty object that notes in `reads` every argument the handler reads,
    // in its order. A required read answers an empty value instead of
    // failing, so that the handler goes on to read the rest of its keys:
    // the keys come from the handlers themselves, and the interface's
    // command types can be held to them. `reads` must outlive the object.
    static Args probe(std::string command, std::vector<ArgRead>& reads);

    const std::string& command() const { return command_; }
    bool has(std::string_view key) const;

    // A required argument: fails with the missing-key text when absent, and
    // with the invalid-args text when null or of the wrong shape.
    template <class T>
    Result<T> req(std::string_view key) const {
        if (reads_) {
            probe_note<T>(key, true);
            return probe_value<T>();
        }
        TK_ASSIGN(const Json* v, lookup(key, path_like<T>));
        if (!v) return fail(missing(key));
        auto r = json_value_as<T>(*v);
        if (!r) return fail(invalid(key, r.error()));
        return r;
    }

    // An optional argument: absent or null is none.
    template <class T>
    Result<std::optional<T>> opt(std::string_view key) const {
        if (reads_) {
            probe_note<T>(key, false);
            return std::optional<T>{};
        }
        TK_ASSIGN(const Json* v, lookup(key, path_like<T>));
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

    // A required object argument whose owner decides which repeated keys
    // matter: its value, and the keys named more than once directly inside it,
    // in the order of their repeats. Repeats deeper down are not reported; the
    // argument itself given twice still fails.
    struct WithRepeats {
        Json value;
        std::vector<std::string> repeated;
    };
    Result<WithRepeats> req_with_repeats(std::string_view key) const;

    // The dispatcher's texts, for handlers that check a value themselves.
    Error missing(std::string_view key) const;
    Error invalid(std::string_view key, const Error& why) const;
    // The failure of a text holding a NUL byte at `at` ("t.title", "names[2]").
    Error nul_text_error(std::string_view at) const;

private:
    template <class T>
    static constexpr bool path_like =
        std::is_same_v<T, std::filesystem::path> || std::is_same_v<T, std::vector<std::filesystem::path>>;

    template <class T>
    static constexpr std::string_view shape_of() {
        if constexpr (std::is_same_v<T, bool>) return "boolean";
        else if constexpr (std::is_arithmetic_v<T>) return "number";
        else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) return "string";
        else if constexpr (std::is_same_v<T, std::vector<int64_t>>) return "number[]";
        else if constexpr (std::is_same_v<T, std::vector<std::string>> ||
                           std::is_same_v<T, std::vector<std::filesystem::path>>)
            return "string[]";
        else if constexpr (std::is_same_v<T, Json>) return "unknown";
        else return "record";
    }

    template <class T>
    void probe_note(std::string_view key, bool required) const {
        reads_->push_back({std::string(key), required, shape_of<T>()});
    }
    // The value a probed required read goes on with. Raw JSON is an empty
    // object, which its readers take apart as they would a real one.
    template <class T>
    static T probe_value() {
        if constexpr (std::is_same_v<T, Json>) return Json::object();
        else return T{};
    }

    // The value under `key`, null pointer when absent, or the deferred
    // duplicate-key failure of that argument; with `as_path` false also the
    // failure of a NUL byte inside it.
    Result<const Json*> lookup(std::string_view key, bool as_path = false) const;
    // Notes, per argument, where its first text with a NUL byte sits.
    void nul_texts_find();

    std::string command_;
    Json obj_ = Json::object();
    std::map<std::string, std::string, std::less<>> duplicates_;
    std::map<std::string, std::vector<std::string>, std::less<>> inner_repeats_;
    std::map<std::string, std::string, std::less<>> repeated_args_;
    // Argument -> where inside it a text holds a NUL byte ("t.title").
    std::map<std::string, std::string, std::less<>> nul_texts_;
    std::vector<ArgRead>* reads_ = nullptr;
};

}  // namespace tk
