// The result of checking one scientific name against a reference service,
// and the choices a user makes when applying it. The look-ups fill these
// records; the interface shows them and sends the chosen ones back, so their
// JSON form is read as leniently as it is written completely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// One synonym of the accepted name.
struct Syn {
    std::string name;
    std::string authorship;
};

// The services a check's `source` names; applying a check files the
// service's id under the taxon's key for that service.
inline constexpr const char* kPowoLabel = "POWO";
inline constexpr const char* kWcvpLabel = "POWO (WCVP)";
inline constexpr const char* kGbifLabel = "GBIF";
inline constexpr const char* kWormsLabel = "WoRMS";
inline constexpr const char* kColLabel = "Catalogue of Life";

struct NameCheck {
    int64_t taxon_id = 0;  // 0 when the name belongs to no taxon
    std::string query;
    std::string query_authorship;
    std::string source;  // one of the labels above
    bool found = false;
    std::string matched_name;
    std::string matched_authorship;
    std::string status;  // "accepted", "synonym", "doubtful", "unknown" or the service's own word
    std::string accepted_name;
    std::string accepted_authorship;
    std::string rank;
    std::string kingdom;
    std::string phylum;
    std::string class_;
    std::string order;
    std::string family;
    std::string genus;
    std::string source_id;
    std::string url;
    std::string ipni_id;
    std::vector<Syn> synonyms;
    std::string distribution;
    std::string match_type;
    std::vector<std::string> differences;
    std::string verdict;  // "ok", "update", "synonym", "notfound", "error"
    std::string error;
};

// What applying a result may change.
struct ApplyOptions {
    bool rename = false;
    bool fix_authorship = false;
    bool add_synonyms = false;
    bool fill_classification = false;
    bool overwrite_classification = false;
};

// Also the order of the flags in the array form.
constexpr auto record_fields(std::type_identity<ApplyOptions>) {
    using O = ApplyOptions;
    return std::make_tuple(field("rename", &O::rename), field("fixAuthorship", &O::fix_authorship),
                           field("addSynonyms", &O::add_synonyms), field("fillClassification", &O::fill_classification),
                           field("overwriteClassification", &O::overwrite_classification));
}

constexpr auto record_fields(std::type_identity<Syn>) {
    return std::make_tuple(field("name", &Syn::name), field("authorship", &Syn::authorship));
}

// Written and read in this order; a synonym is written as an object.
constexpr auto record_fields(std::type_identity<NameCheck>) {
    return std::make_tuple(
        field("taxonId", &NameCheck::taxon_id),
        field("query", &NameCheck::query),
        field("queryAuthorship", &NameCheck::query_authorship),
        field("source", &NameCheck::source),
        field("found", &NameCheck::found),
        field("matchedName", &NameCheck::matched_name),
        field("matchedAuthorship", &NameCheck::matched_authorship),
        field("status", &NameCheck::status),
        field("acceptedName", &NameCheck::accepted_name),
        field("acceptedAuthorship", &NameCheck::accepted_authorship),
        field("rank", &NameCheck::rank),
        field("kingdom", &NameCheck::kingdom),
        field("phylum", &NameCheck::phylum),
        field("class", &NameCheck::class_),
        field("order", &NameCheck::order),
        field("family", &NameCheck::family),
        field("genus", &NameCheck::genus),
        field("sourceId", &NameCheck::source_id),
        field("url", &NameCheck::url),
        field("ipniId", &NameCheck::ipni_id),
        field("synonyms", &NameCheck::synonyms),
        field("distribution", &NameCheck::distribution),
        field("matchType", &NameCheck::match_type),
        field("differences", &NameCheck::differences),
        field("verdict", &NameCheck::verdict),
        field("error", &NameCheck::error));
}

// Every key, in field order.
OrderedJson name_check_to_json(const NameCheck& c);
OrderedJson name_checks_to_json(const std::vector<NameCheck>& list);
// Missing keys keep their empty value and unknown keys are ignored; a
// synonym may be an object or a [name, authorship] pair. A present key of
// the wrong type fails, naming the key.
// A synonym as an object or as a pair [name, authorship].
Status read_json(const Json& v, Syn& s);
Result<NameCheck> name_check_from_json(const Json& j);
Result<std::vector<NameCheck>> name_checks_from_json(const Json& j);

OrderedJson apply_options_to_json(const ApplyOptions& o);
// An object of the five flags, or an array of up to five booleans in order.
Result<ApplyOptions> apply_options_from_json(const Json& j);

}  // namespace tk
