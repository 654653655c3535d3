// Scientific names as typed or imported: splitting into genus, epithets,
// rank and authorship, the canonical form, and the slugs made from names.
// Pure text functions: no database, no failure, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "lib/record_fields.h"

namespace tk {

struct ParsedName {
    std::string canonical;              // the name without authorship
    std::string genus;                  // the first token, as typed
    std::string specific_epithet;
    std::string infraspecific_epithet;
    std::string authorship;             // tokens after the name, single blanks
    std::string rank;                   // "genus", "species", ... or empty

    bool operator==(const ParsedName&) const = default;
};

constexpr auto record_fields(std::type_identity<ParsedName>) {
    using P = ParsedName;
    return std::make_tuple(field("canonical", &P::canonical), field("genus", &P::genus),
                           field("specificEpithet", &P::specific_epithet),
                           field("infraspecificEpithet", &P::infraspecific_epithet),
                           field("authorship", &P::authorship), field("rank", &P::rank));
}

// Keys in the order the parse_name answer sends them.
void to_json(nlohmann::ordered_json& j, const ParsedName& p);
void to_json(nlohmann::json& j, const ParsedName& p);

struct RankMarker {
    std::string_view marker;   // "subsp.", "var.", "f.", "nothovar.", "convar.", ...
    std::string_view rank;     // "subspecies", "variety", "form", "subvariety"
    std::string_view written;  // the canonical name's marker; empty: the rank's own
};

// Which forms of names the parser reads. `stored`: only those it read before
// it knew the ways checklists write subgenera, author particles, further
// rank markers, hybrid signs and Candidatus names; the repair on opening a
// project judges stored names by these, so that it changes nothing only
// because the parser learnt more.
enum class NameRules { full, stored };

// Besides the six ranks, a name of a division of a genus or a family
// ("Ficus sect. Galoglychia", "Aedes (Stegomyia)", "Fabaceae subfam.
// Faboideae") gets its own rank ("section", "subgenus", "subfamily", ...)
// and its whole name as the canonical one, never that of its genus.
ParsedName scientific_name_parse(std::string_view text, NameRules rules = NameRules::full);

// The name a record is stored and matched under when a name comes from a
// file, with the authorship that goes with it. Mostly the canonical form
// and the parsed authorship; but a name whose second word is neither an
// epithet nor the start of an authorship (a morphospecies "Ficus sp. 1",
// "Ficus sp1", "Ficus sp.", "Novus species0", an open name "Ficus cf.
// benjamina") would parse as its bare genus, folding every such row onto
// one genus record. Such a name is kept whole (single blanks) with no
// authorship, and `informal` says so.
struct NameKey {
    std::string name;
    std::string authorship;
    bool informal = false;
};
NameKey scientific_name_key(std::string_view text, const ParsedName& parsed);
inline NameKey scientific_name_key(std::string_view text) { return scientific_name_key(text, scientific_name_parse(text)); }

// A token that can be an epithet: after any leading "×", non-empty and made
// only of lower-case letters (any script) and "-".
bool epithet_like(std::string_view token);

// The infraspecific rank marker equal to the token (case and full stop
// count): the six of the taxon model, the same written without their point
// ("var", "subsp", "f"), "fo.", the notho-ranks, and the markers of ranks
// the model lacks ("subf.", "convar.", "prol.", "ab.", "morph.", "st.").
std::optional<RankMarker> rank_marker_find(std::string_view token);

// File-name and anchor slug: at most 100 characters of a-z, 0-9 and "_".
std::string slugify(std::string_view text);

// Key under which two spellings of one scientific name compare equal:
// single blanks, ". " closed up to ".", lower case.
std::string name_compare_key(std::string_view name);

}  // namespace tk
