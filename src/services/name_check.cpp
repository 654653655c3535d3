/*
 * Converts name-check results and apply options to JSON and back. Writing cannot fail and puts out
 * every field, while reading starts from a default-built record and overwrites only what the JSON
 * supplies. The first value of a wrong type stops the reading, and its error travels up through
 * TK_TRY and TK_ASSIGN, so a caller gets a complete record or an error. A key added to one
 * direction has to be added to the other by hand.
 */
#include "services/name_check.h"

#include <fmt/format.h>

namespace tk {

namespace {

// The messages are shown in Indonesian, so `wanted` is an Indonesian type word such as "teks" or
// "larik", set beside the name of the type that was found.
Error wrong_type(std::string_view key, const char* wanted, const Json& got) {
    return Error(fmt::format("kunci `{}` pada hasil cek nama harus berupa {}, bukan {}", key, wanted,
                             json_type_name(got)));
}

// A missing key and an explicit null both leave `out` untouched, so the field keeps the default it
// was built with. Only a present value of another type is an error; numbers are not turned into
// text.
Status read_text(const Json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_string()) return fail(wrong_type(key, "teks", *it));
    out = it->get<std::string>();
    return {};
}

Status read_bool(const Json& j, const char* key, bool& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_boolean()) return fail(wrong_type(key, "boolean", *it));
    out = it->get<bool>();
    return {};
}

// Reads one position of a synonym written as an array. Null counts as an empty text here, matching
// what read_text does for the object form.
Result<std::string> syn_part(const Json& v, const char* what) {
    if (v.is_null()) return std::string();
    if (!v.is_string()) return fail(wrong_type(fmt::format("synonyms.{}", what), "teks", v));
    return v.get<std::string>();
}

// Takes both the object form that name_check_to_json writes and a positional pair. ["Aus bus",
// "L."] gives the name "Aus bus" and the authorship "L."; a shorter array leaves the rest empty
// and elements after the second are ignored.
Result<Syn> syn_from_json(const Json& v) {
    Syn s;
    if (v.is_array()) {
        // The size is tested before each index because reading past the end of a const JSON array
        // is undefined behaviour in nlohmann's library, not an error that could be returned.
        if (v.size() > 0) {
            TK_ASSIGN(s.name, syn_part(v[0], "name"));
        }
        if (v.size() > 1) {
            TK_ASSIGN(s.authorship, syn_part(v[1], "authorship"));
        }
        return s;
    }
    if (!v.is_object()) return fail(wrong_type("synonyms", "objek atau larik", v));
    TK_TRY(read_text(v, "name", s.name));
    TK_TRY(read_text(v, "authorship", s.authorship));
    return s;
}

}  // namespace

// Empty fields are written as well, so a consumer finds the same set of keys in every result. The
// names are the camelCase ones that name_check_from_json looks up; a spelling changed here alone
// would be read back as a missing field, without an error.
OrderedJson name_check_to_json(const NameCheck& c) {
    OrderedJson j;
    j["taxonId"] = c.taxon_id;
    j["query"] = c.query;
    j["queryAuthorship"] = c.query_authorship;
    j["source"] = c.source;
    j["found"] = c.found;
    j["matchedName"] = c.matched_name;
    j["matchedAuthorship"] = c.matched_authorship;
    j["status"] = c.status;
    j["acceptedName"] = c.accepted_name;
    j["acceptedAuthorship"] = c.accepted_authorship;
    j["rank"] = c.rank;
    j["kingdom"] = c.kingdom;
    j["phylum"] = c.phylum;
    // The member has a trailing underscore because "class" is a C++ keyword; the JSON key has
    // none.
    j["class"] = c.class_;
    j["order"] = c.order;
    j["family"] = c.family;
    j["genus"] = c.genus;
    j["sourceId"] = c.source_id;
    j["url"] = c.url;
    j["ipniId"] = c.ipni_id;
    OrderedJson syns = OrderedJson::array();
    for (const auto& s : c.synonyms) {
        OrderedJson o;
        o["name"] = s.name;
        o["authorship"] = s.authorship;
        syns.push_back(std::move(o));
    }
    j["synonyms"] = std::move(syns);
    j["distribution"] = c.distribution;
    j["matchType"] = c.match_type;
    OrderedJson diffs = OrderedJson::array();
    for (const auto& d : c.differences) diffs.push_back(d);
    j["differences"] = std::move(diffs);
    j["verdict"] = c.verdict;
    j["error"] = c.error;
    return j;
}

OrderedJson name_checks_to_json(const std::vector<NameCheck>& list) {
    OrderedJson arr = OrderedJson::array();
    for (const auto& c : list) arr.push_back(name_check_to_json(c));
    return arr;
}

// Unknown keys are ignored and no key is required, so an empty object gives a default NameCheck.
// Only the types are checked: texts such as status or verdict are taken over without comparing
// them with the known words.
Result<NameCheck> name_check_from_json(const Json& j) {
    if (!j.is_object()) return fail(fmt::format("hasil cek nama harus berupa objek, bukan {}", json_type_name(j)));
    NameCheck c;
    if (auto it = j.find("taxonId"); it != j.end() && !it->is_null()) {
        auto v = json_as_int(*it);
        if (!v) return fail(wrong_type("taxonId", "bilangan bulat", *it));
        c.taxon_id = *v;
    }
    TK_TRY(read_text(j, "query", c.query));
    TK_TRY(read_text(j, "queryAuthorship", c.query_authorship));
    TK_TRY(read_text(j, "source", c.source));
    TK_TRY(read_bool(j, "found", c.found));
    TK_TRY(read_text(j, "matchedName", c.matched_name));
    TK_TRY(read_text(j, "matchedAuthorship", c.matched_authorship));
    TK_TRY(read_text(j, "status", c.status));
    TK_TRY(read_text(j, "acceptedName", c.accepted_name));
    TK_TRY(read_text(j, "acceptedAuthorship", c.accepted_authorship));
    TK_TRY(read_text(j, "rank", c.rank));
    TK_TRY(read_text(j, "kingdom", c.kingdom));
    TK_TRY(read_text(j, "phylum", c.phylum));
    TK_TRY(read_text(j, "class", c.class_));
    TK_TRY(read_text(j, "order", c.order));
    TK_TRY(read_text(j, "family", c.family));
    TK_TRY(read_text(j, "genus", c.genus));
    TK_TRY(read_text(j, "sourceId", c.source_id));
    TK_TRY(read_text(j, "url", c.url));
    TK_TRY(read_text(j, "ipniId", c.ipni_id));
    if (auto it = j.find("synonyms"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) return fail(wrong_type("synonyms", "larik", *it));
        for (const auto& s : *it) {
            TK_ASSIGN(auto syn, syn_from_json(s));
            c.synonyms.push_back(std::move(syn));
        }
    }
    TK_TRY(read_text(j, "distribution", c.distribution));
    TK_TRY(read_text(j, "matchType", c.match_type));
    if (auto it = j.find("differences"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) return fail(wrong_type("differences", "larik", *it));
        for (const auto& d : *it) {
            // Unlike the top-level fields, a null inside this list is an error, since an entry has
            // no default to fall back on.
            if (!d.is_string()) return fail(wrong_type("differences", "larik teks", d));
            c.differences.push_back(d.get<std::string>());
        }
    }
    TK_TRY(read_text(j, "verdict", c.verdict));
    TK_TRY(read_text(j, "error", c.error));
    return c;
}

// One bad element fails the whole list, so a caller never receives a shortened list in which
// results no longer line up with what was sent.
Result<std::vector<NameCheck>> name_checks_from_json(const Json& j) {
    if (!j.is_array()) return fail(fmt::format("hasil cek nama harus berupa larik, bukan {}", json_type_name(j)));
    std::vector<NameCheck> out;
    for (const auto& item : j) {
        TK_ASSIGN(auto c, name_check_from_json(item));
        out.push_back(std::move(c));
    }
    return out;
}

OrderedJson apply_options_to_json(const ApplyOptions& o) {
    OrderedJson j;
    j["rename"] = o.rename;
    j["fixAuthorship"] = o.fix_authorship;
    j["addSynonyms"] = o.add_synonyms;
    j["fillClassification"] = o.fill_classification;
    j["overwriteClassification"] = o.overwrite_classification;
    return j;
}

// Accepts null for the defaults, an object with named flags, or an array of flags by position.
// [true, false] sets rename to true and fixAuthorship to false and leaves the other three at their
// defaults.
Result<ApplyOptions> apply_options_from_json(const Json& j) {
    ApplyOptions o;
    // flags and keys run in parallel: entry i of one belongs to entry i of the other, and the
    // array form uses the same order. A new option must be added at the same place in both, and
    // the literal 5 in the size test and in the loop raised with it.
    bool* flags[] = {&o.rename, &o.fix_authorship, &o.add_synonyms, &o.fill_classification,
                     &o.overwrite_classification};
    const char* keys[] = {"rename", "fixAuthorship", "addSynonyms", "fillClassification", "overwriteClassification"};
    if (j.is_null()) return o;
    if (j.is_array()) {
        // Keeps i inside flags, which has five entries; a longer array would write through a
        // pointer past its end.
        if (j.size() > 5) return fail("pilihan penerapan berisi lebih dari lima nilai");
        for (size_t i = 0; i < j.size(); ++i) {
            // A null is refused here, though the object form skips it. The message counts from 1,
            // so a wrong j[0] is reported as the first value.
            if (!j[i].is_boolean())
                return fail(fmt::format("pilihan penerapan ke-{} harus berupa boolean, bukan {}", i + 1,
                                        json_type_name(j[i])));
            *flags[i] = j[i].get<bool>();
        }
        return o;
    }
    if (!j.is_object())
        return fail(fmt::format("pilihan penerapan harus berupa objek atau larik, bukan {}", json_type_name(j)));
    for (size_t i = 0; i < 5; ++i) {
        auto it = j.find(keys[i]);
        if (it == j.end() || it->is_null()) continue;
        if (!it->is_boolean())
            return fail(fmt::format("kunci `{}` pada pilihan penerapan harus berupa boolean, bukan {}", keys[i],
                                    json_type_name(*it)));
        *flags[i] = it->get<bool>();
    }
    return o;
}

}  // namespace tk
