/*
 * Turns name checks and apply options into JSON and back. Both records go through the
 * `record_fields` tables, which fix the keys and their order for writing and reading alike. Code
 * by hand covers only what those tables don't: a synonym given as a pair, a list of checks, and
 * options given as a row of flags.
 */
#include "repo/name_check.h"

#include <optional>

#include <fmt/format.h>

namespace tk {

// A synonym comes as an object or as a pair [name, authorship] whose parts
// may be null.
Status read_json(const Json& v, Syn& s) {
    // Elements past the second are ignored, and a one-element array leaves `authorship` as it was;
    // a null part becomes empty text.
    if (v.is_array()) {
        std::string* parts[2] = {&s.name, &s.authorship};
        for (size_t i = 0; i < v.size() && i < 2; ++i) {
            auto part = json_value_as<std::optional<std::string>>(v[i]);
            if (!part) return fail(std::move(part).error().wrap(fmt::format("struct Syn: elemen {}", i)));
            *parts[i] = part->value_or("");
        }
        return {};
    }
    JsonFields f(v, "Syn", NullField::absent);
    f.read("name", s.name).read("authorship", s.authorship);
    return f.status();
}

OrderedJson name_check_to_json(const NameCheck& c) { return record_to_json(c); }

OrderedJson name_checks_to_json(const std::vector<NameCheck>& list) { return json_array_of(list, name_check_to_json); }

Result<NameCheck> name_check_from_json(const Json& j) {
    return record_from_json<NameCheck>(j, "NameCheck", record_fields(std::type_identity<NameCheck>{}), NullField::absent);
}

Result<std::vector<NameCheck>> name_checks_from_json(const Json& j) {
    if (!j.is_array()) return fail(fmt::format("hasil cek nama harus berupa larik, bukan {}", json_type_name(j)));
    std::vector<NameCheck> out;
    for (const auto& item : j) {
        TK_ASSIGN(auto c, name_check_from_json(item));
        // One unreadable item fails the whole list, so a caller never gets part of it.
        out.push_back(std::move(c));
    }
    return out;
}

OrderedJson apply_options_to_json(const ApplyOptions& o) { return record_to_json(o); }

Result<ApplyOptions> apply_options_from_json(const Json& j) {
    constexpr auto fields = record_fields(std::type_identity<ApplyOptions>{});
    constexpr size_t count = std::tuple_size_v<decltype(fields)>;
    if (j.is_null()) return ApplyOptions{};
    if (!j.is_array()) return record_from_json<ApplyOptions>(j, "ApplyOptions", fields, NullField::absent);
    if (j.size() > count) return fail("pilihan penerapan berisi lebih dari lima nilai");
    ApplyOptions o;
    std::optional<Error> error;
    size_t i = 0;
    // `i` moves on only after a flag is stored. Once the array ends, the remaining calls do
    // nothing: [true, false] sets `rename` to true and leaves the last three flags at false.
    auto flag = [&](const auto& f) {
        if (error || i >= j.size()) return;
        if (!j[i].is_boolean()) {
            error = Error(fmt::format("pilihan penerapan ke-{} harus berupa boolean, bukan {}", i + 1,
                                      json_type_name(j[i])));
            return;
        }
        o.*(f.member) = j[i++].get<bool>();
    };
    // The comma fold runs left to right, which is what pairs element i with field i.
    std::apply([&](const auto&... f) { (flag(f), ...); }, fields);
    if (error) return fail(std::move(*error));
    return o;
}

}  // namespace tk
