#include "repo/name_check.h"

#include <fmt/format.h>

namespace tk {

// A synonym comes as an object or as a pair [name, authorship] whose parts
// may be null.
Status read_json(const Json& v, Syn& s) {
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

OrderedJson name_checks_to_json(const std::vector<NameCheck>& list) { return json_array_of(list, name_check_to_json); }

Result<NameCheck> name_check_from_json(const Json& j) {
    NameCheck c;
    JsonFields f(j, "NameCheck", NullField::absent);
    f.read("taxonId", c.taxon_id);
    f.read("query", c.query);
    f.read("queryAuthorship", c.query_authorship);
    f.read("source", c.source);
    f.read("found", c.found);
    f.read("matchedName", c.matched_name);
    f.read("matchedAuthorship", c.matched_authorship);
    f.read("status", c.status);
    f.read("acceptedName", c.accepted_name);
    f.read("acceptedAuthorship", c.accepted_authorship);
    f.read("rank", c.rank);
    f.read("kingdom", c.kingdom);
    f.read("phylum", c.phylum);
    f.read("class", c.class_);
    f.read("order", c.order);
    f.read("family", c.family);
    f.read("genus", c.genus);
    f.read("sourceId", c.source_id);
    f.read("url", c.url);
    f.read("ipniId", c.ipni_id);
    f.read("synonyms", c.synonyms);
    f.read("distribution", c.distribution);
    f.read("matchType", c.match_type);
    f.read("differences", c.differences);
    f.read("verdict", c.verdict);
    f.read("error", c.error);
    return f.finish(std::move(c));
}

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

Result<ApplyOptions> apply_options_from_json(const Json& j) {
    ApplyOptions o;
    bool* flags[] = {&o.rename, &o.fix_authorship, &o.add_synonyms, &o.fill_classification,
                     &o.overwrite_classification};
    const char* keys[] = {"rename", "fixAuthorship", "addSynonyms", "fillClassification", "overwriteClassification"};
    if (j.is_null()) return o;
    if (j.is_array()) {
        if (j.size() > 5) return fail("pilihan penerapan berisi lebih dari lima nilai");
        for (size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_boolean())
                return fail(fmt::format("pilihan penerapan ke-{} harus berupa boolean, bukan {}", i + 1,
                                        json_type_name(j[i])));
            *flags[i] = j[i].get<bool>();
        }
        return o;
    }
    JsonFields f(j, "ApplyOptions", NullField::absent);
    for (size_t i = 0; i < 5; ++i) f.read(keys[i], *flags[i]);
    return f.finish(o);
}

}  // namespace tk
