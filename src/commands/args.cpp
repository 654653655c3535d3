/*
 * Turns one call's argument text into an object plus tables of deferred faults, then hands out
 * single values from it. Repeated keys and NUL texts are recorded per top-level argument while
 * parsing; `lookup` and `req_with_repeats` turn such a record into an error when a handler reads
 * that argument, so a fault in an unread argument does not end the call. Each factory leaves
 * `obj_` a JSON object. A probe leaves it empty and sets `reads_`, which the reading templates and
 * `req_with_repeats` test before anything else.
 */
#include "commands/args.h"

#include <limits>
#include <set>

#include "lib/json_error.h"

namespace tk {

namespace {

struct ParseAbort {};

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Where inside `v` (named `at`) the first text or key with a NUL byte sits.
std::optional<std::string> nul_text_in(const Json& v, const std::string& at) {
    if (v.is_string()) {
        if (holds_nul(v.get_ref<const std::string&>())) return at;
    } else if (v.is_object()) {
        // A key holding a NUL is reported at its enclosing object, without the key itself. The
        // search is depth first and stops at the first hit: in {"t":{"names":["a","b\0"]}} the
        // argument `t` yields "t.names[1]".
        for (const auto& [key, item] : v.items()) {
            if (holds_nul(key)) return at;
            if (auto found = nul_text_in(item, at + "." + key)) return found;
        }
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
            if (auto found = nul_text_in(v[i], fmt::format("{}[{}]", at, i))) return found;
    }
    return std::nullopt;
}

}  // namespace

void Args::nul_texts_find() {
    for (const auto& [key, value] : obj_.items())
        if (auto at = nul_text_in(value, key)) nul_texts_.emplace(key, std::move(*at));
}

Result<Args> Args::parse(std::string command, std::string_view json_text) {
    Args out;
    out.command_ = std::move(command);
    size_t first = json_text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return out;
    // Runs before the parser and the recursive NUL search, so neither is given a text that this
    // check refuses.
    if (auto deep = json_depth_check(json_text); !deep)
        return fail(std::move(deep).error().wrap(
            fmt::format("Argumen perintah `{}` bukan JSON yang valid", out.command_)));

    // Each open object keeps the keys it has seen; the outermost one also
    // names the argument that a nested duplicate belongs to.
    std::vector<std::set<std::string>> seen;
    std::string current_arg;
    auto& dups = out.duplicates_;
    // `depth` counts open arrays and objects, `seen` only objects. A top-level key comes at depth
    // 1 and a key directly inside an object argument at depth 2, but a key of an object in a list
    // argument comes at depth 3 and so stays out of `inner_repeats_`.
    Json::parser_callback_t cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
        using E = Json::parse_event_t;
        if (ev == E::object_start) {
            seen.emplace_back();
        } else if (ev == E::object_end) {
            if (!seen.empty()) seen.pop_back();
        } else if (ev == E::key && !seen.empty()) {
            auto key = parsed.get<std::string>();
            if (seen.size() == 1) current_arg = key;
            // For {"t":{"id":1,"id":2}} the second `id` goes to `inner_repeats_` and `duplicates_`
            // under `t`; for {"id":1,"id":2} it goes to `repeated_args_` and `duplicates_` under
            // `id`. The first message per argument is kept.
            if (!seen.back().insert(key).second && !current_arg.empty()) {
                auto message = fmt::format("kunci `{}` muncul lebih dari sekali", key);
                if (depth == 1) out.repeated_args_.emplace(current_arg, message);
                if (depth == 2) out.inner_repeats_[current_arg].push_back(key);
                if (!dups.contains(current_arg)) dups.emplace(current_arg, std::move(message));
            }
        }
        // Answering false would make the parser drop the value from the result.
        return true;
    };
    try {
        out.obj_ = Json::parse(json_text.begin(), json_text.end(), cb, true, false);
    } catch (const std::exception& e) {
        return fail(json_library_error(e).wrap(fmt::format("Argumen perintah `{}` bukan JSON yang valid", out.command_)));
    }
    if (!out.obj_.is_object())
        return fail(fmt::format("Argumen perintah `{}` harus berupa objek JSON, bukan {}", out.command_,
                                json_type_name(out.obj_)));
    out.nul_texts_find();
    return out;
}

// A value that is not an object is dropped, so required reads then report a missing key. Repeated
// keys cannot be seen in a parsed object; NUL texts still are.
Args Args::from_object(std::string command, Json object) {
    Args out;
    out.command_ = std::move(command);
    if (object.is_object()) out.obj_ = std::move(object);
    out.nul_texts_find();
    return out;
}

Args Args::probe(std::string command, std::vector<ArgRead>& reads) {
    Args out;
    out.command_ = std::move(command);
    out.reads_ = &reads;
    return out;
}

// Null counts as absent. Recorded faults are not consulted, and a probing call gets false without
// a note in `reads_`.
bool Args::has(std::string_view key) const {
    auto it = obj_.find(key);
    return it != obj_.end() && !it->is_null();
}

Error Args::nul_text_error(std::string_view at) const {
    return Error(fmt::format("Teks `{}` pada perintah `{}` memuat karakter NUL; teks yang disimpan tidak boleh berisi "
                             "karakter NUL",
                             at, command_));
}

// The pointer leads into `obj_`, so it lasts no longer than this object. A repeat at any depth
// fails the argument here, ahead of a NUL.
Result<const Json*> Args::lookup(std::string_view key, bool as_path) const {
    auto it = obj_.find(key);
    if (it == obj_.end()) return static_cast<const Json*>(nullptr);
    if (auto d = duplicates_.find(key); d != duplicates_.end()) return fail(invalid(key, Error(d->second)));
    if (!as_path)
        if (auto n = nul_texts_.find(key); n != nul_texts_.end()) return fail(nul_text_error(n->second));
    return &*it;
}

// Consults `repeated_args_` instead of `duplicates_`, which lets inner repeats through to the
// caller. A key given three times is listed twice. Null is handed on as a value, not refused.
Result<Args::WithRepeats> Args::req_with_repeats(std::string_view key) const {
    if (reads_) {
        reads_->push_back({std::string(key), true, "record"});
        return WithRepeats{Json::object(), {}};
    }
    auto it = obj_.find(key);
    if (it == obj_.end()) return fail(missing(key));
    if (auto r = repeated_args_.find(key); r != repeated_args_.end()) return fail(invalid(key, Error(r->second)));
    if (auto n = nul_texts_.find(key); n != nul_texts_.end()) return fail(nul_text_error(n->second));
    WithRepeats out{*it, {}};
    if (auto r = inner_repeats_.find(key); r != inner_repeats_.end()) out.repeated = r->second;
    return out;
}

Error Args::missing(std::string_view key) const {
    return Error(fmt::format("command {} missing required key {}", command_, key));
}

Error Args::invalid(std::string_view key, const Error& why) const {
    return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why.text()));
}

}  // namespace tk
