#include "names/scientific_name.h"

#include <array>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "lib/slug.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// The six markers first: a stored name was parsed by them alone.
constexpr size_t kFirstMarkers = 6;
constexpr auto kRankMarkers = std::to_array<RankMarker>({
    {"subsp.", "subspecies", ""},
    {"ssp.", "subspecies", ""},
    {"var.", "variety", ""},
    {"f.", "form", ""},
    {"forma", "form", ""},
    {"subvar.", "subvariety", ""},
    // Written without the point, or as the other abbreviation of the rank.
    {"subsp", "subspecies", ""},
    {"ssp", "subspecies", ""},
    {"var", "variety", ""},
    {"f", "form", ""},
    {"fo.", "form", ""},
    {"fo", "form", ""},
    {"subvar", "subvariety", ""},
    // A nothotaxon is named at the rank of its parents' taxa.
    {"nothosubsp.", "subspecies", ""},
    {"nothovar.", "variety", ""},
    {"nothof.", "form", ""},
    // Ranks the taxon model has no row for, stored at the nearest one and
    // written with their own marker, so that they stay names of their own.
    {"subf.", "form", "subf."},
    {"convar.", "variety", "convar."},
    {"prol.", "variety", "prol."},
    {"ab.", "form", "ab."},
    {"morph.", "form", "morph."},
    {"st.", "form", "st."},
});

// Ranks between the genus and the species, and above the genus, written
// after the name they divide: "Ficus sect. Galoglychia". The marker as the
// canonical name writes it, whichever abbreviation was typed.
struct GroupMarker {
    std::string_view marker, rank, written;
};
constexpr auto kGroupMarkers = std::to_array<GroupMarker>({
    {"subgen.", "subgenus", "subg."},
    {"subg.", "subgenus", "subg."},
    {"subgen", "subgenus", "subg."},
    {"subg", "subgenus", "subg."},
    {"sect.", "section", "sect."},
    {"sect", "section", "sect."},
    {"subsect.", "subsection", "subsect."},
    {"subsect", "subsection", "subsect."},
    {"ser.", "series", "ser."},
    {"subser.", "subseries", "subser."},
    {"nothosubg.", "subgenus", "nothosubg."},
    {"nothosect.", "section", "nothosect."},
    {"nothosubsect.", "subsection", "nothosubsect."},
    {"nothoser.", "series", "nothoser."},
    {"subfam.", "subfamily", "subfam."},
    {"trib.", "tribe", "trib."},
    {"tr.", "tribe", "trib."},
    {"subtrib.", "subtribe", "subtrib."},
});

// Lower-case words that begin an author's name ("de Laubenfels", "van der
// Hoeven", "delle Chiaje") and so the authorship, when a capitalised word
// follows them.
constexpr auto kAuthorParticles = std::to_array<std::string_view>({
    "d'",  "da", "dal", "das", "de", "dei", "degli", "del", "della", "delle", "dem", "den", "der", "des", "di", "do",
    "dos", "du", "el",  "l'",  "la", "le",  "les",   "ten", "ter",   "v.",    "van", "ver", "von", "y",   "zu", "zur",
});

constexpr std::string_view kTimes = "\xC3\x97";  // U+00D7 MULTIPLICATION SIGN

// Code points of a text, with broken bytes given as negative values so that
// they fail every letter test rather than being skipped.
template <class Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
    auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        fn(c, start, i);
    }
}

std::vector<std::string_view> split_blank(std::string_view text) {
    std::vector<std::string_view> tokens;
    int32_t begin = -1;
    for_each_code_point(text, [&](UChar32 c, int32_t start, int32_t) {
        bool blank = c < 0x80 ? (c == ' ' || (c >= '\t' && c <= '\r')) : u_isUWhiteSpace(c);
        if (blank && begin >= 0) {
            tokens.push_back(text.substr(begin, start - begin));
            begin = -1;
        } else if (!blank && begin < 0) {
            begin = start;
        }
    });
    if (begin >= 0) tokens.push_back(text.substr(begin));
    return tokens;
}

std::string join(const std::vector<std::string_view>& tokens, size_t from) {
    std::string out;
    for (size_t i = from; i < tokens.size(); ++i) {
        if (i > from) out += ' ';
        out += tokens[i];
    }
    return out;
}

bool starts_upper(std::string_view token) {
    auto* s = reinterpret_cast<const uint8_t*>(token.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(token.size()), c);
    if (c >= 0 && c < 0x80) return c >= 'A' && c <= 'Z';
    return c >= 0 && u_isUUppercase(c);
}

std::string_view connector(std::string_view rank, std::string_view input) {
    if (rank == "form") return " f. ";
    if (rank == "variety") return " var. ";
    if (rank == "subvariety") return " subvar. ";
    if (rank == "subspecies" &&
        (input.find("subsp.") != std::string_view::npos || input.find("ssp.") != std::string_view::npos))
        return " subsp. ";
    return " ";
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ParsedName& p) { j = record_to_json(p); }

void to_json(nlohmann::json& j, const ParsedName& p) {
    nlohmann::ordered_json o;
    to_json(o, p);
    j = nlohmann::json::parse(o.dump());
}

bool epithet_like(std::string_view token) {
    while (token.starts_with(kTimes)) token.remove_prefix(kTimes.size());
    if (token.empty()) return false;
    bool ok = true;
    for_each_code_point(token, [&](UChar32 c, int32_t, int32_t) {
        if (c == '-' || (c >= 'a' && c <= 'z')) return;
        if (c < 0x80 || !u_isULowercase(c)) ok = false;
    });
    return ok;
}

namespace {

// Every marker and particle is a short word that begins with a small ASCII
// letter: most tokens of a name (authors, years, parentheses) are passed
// over at their first byte.
bool may_be_word_of(std::string_view token, size_t longest) {
    return !token.empty() && token.size() <= longest && token[0] >= 'a' && token[0] <= 'z';
}

std::optional<RankMarker> marker_find(std::string_view token, NameRules rules) {
    if (!may_be_word_of(token, 11)) return std::nullopt;
    const size_t rows = rules == NameRules::stored ? kFirstMarkers : kRankMarkers.size();
    for (size_t i = 0; i < rows; ++i)
        if (kRankMarkers[i].marker == token) return kRankMarkers[i];
    return std::nullopt;
}

const GroupMarker* group_marker_find(std::string_view token) {
    if (!may_be_word_of(token, 13)) return nullptr;
    for (const auto& row : kGroupMarkers)
        if (row.marker == token) return &row;
    return nullptr;
}

bool is_hybrid_sign(std::string_view token) { return token == kTimes || token == "x" || token == "X"; }

bool is_particle(std::string_view token) {
    if (!may_be_word_of(token, 5)) return false;
    for (auto p : kAuthorParticles)
        if (p == token) return true;
    return false;
}

// A run of author particles from `at` that a capitalised word ends: the
// authorship begins at `at`. A particle standing last, or before another
// epithet, is an epithet like any other.
bool particles_begin_author(const std::vector<std::string_view>& tokens, size_t at) {
    size_t i = at;
    while (i < tokens.size() && is_particle(tokens[i])) ++i;
    return i > at && i < tokens.size() && starts_upper(tokens[i]);
}

// A Greek letter, with or without a point: how older floras number the
// varieties of a species ("var. β fusca", "acris β pumilus").
bool is_greek_label(std::string_view token) {
    if (token.size() < 2 || token.size() > 3 || (token[0] != '\xCE' && token[0] != '\xCF')) return false;
    auto* s = reinterpret_cast<const uint8_t*>(token.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(token.size()), c);
    if (c < 0x03B1 || c > 0x03C9) return false;
    return static_cast<size_t>(i) == token.size() || (static_cast<size_t>(i) + 1 == token.size() && token[i] == '.');
}

// A capitalised word of letters (and hyphens), maybe ending in one point:
// a subgenus, written out or abbreviated.
bool capitalised_word(std::string_view token, bool point_allowed) {
    if (point_allowed && token.size() > 1 && token.back() == '.') token.remove_suffix(1);
    if (token.empty() || !starts_upper(token)) return false;
    bool ok = true;
    for_each_code_point(token, [&](UChar32 c, int32_t, int32_t) {
        if (c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return;
        if (c < 0x80 || !u_isalpha(c)) ok = false;
    });
    return ok;
}

// "(Stegomyia)" or "(Cux.)": the inner word, or empty.
std::string_view parenthesised_word(std::string_view token, bool point_allowed) {
    if (token.size() < 3 || token.front() != '(' || token.back() != ')') return {};
    std::string_view inner = token.substr(1, token.size() - 2);
    return capitalised_word(inner, point_allowed) ? inner : std::string_view{};
}

bool holds_year(const std::vector<std::string_view>& tokens, size_t from) {
    for (size_t i = from; i < tokens.size(); ++i) {
        int run = 0;
        for (char c : tokens[i]) {
            run = c >= '0' && c <= '9' ? run + 1 : 0;
            if (run == 4) return true;
        }
    }
    return false;
}

// An epithet or a genus written against the parenthesis of what follows
// ("fijiensis(M. Morelet)") is two tokens.
void split_glued_parentheses(std::vector<std::string_view>& tokens) {
    for (size_t i = 0; i < tokens.size(); ++i) {
        const size_t open = tokens[i].find('(');
        if (open == 0 || open == std::string_view::npos) continue;
        std::string_view head = tokens[i].substr(0, open);
        if (!epithet_like(head) && !capitalised_word(head, false)) continue;
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, tokens[i].substr(open));
        tokens[i] = head;
    }
}

// The epithet a rank marker at `at` introduces, past a Greek label; none
// when no epithet follows.
std::optional<size_t> marked_epithet(const std::vector<std::string_view>& tokens, size_t at, NameRules rules) {
    size_t e = at + 1;
    if (rules == NameRules::full && e + 1 < tokens.size() && is_greek_label(tokens[e])) ++e;
    if (e < tokens.size() && epithet_like(tokens[e])) return e;
    return std::nullopt;
}

void canonical_compose(ParsedName& p, std::string_view input, const RankMarker* marker) {
    p.canonical = p.genus;
    if (!p.specific_epithet.empty()) {
        p.canonical += ' ';
        p.canonical += p.specific_epithet;
    }
    if (p.infraspecific_epithet.empty()) return;
    if (marker && !marker->written.empty()) {
        p.canonical += ' ';
        p.canonical += marker->written;
        p.canonical += ' ';
    } else if (marker && p.rank == "subspecies") {
        p.canonical += " subsp. ";
    } else {
        p.canonical += connector(p.rank, input);
    }
    p.canonical += p.infraspecific_epithet;
}

}  // namespace

std::optional<RankMarker> rank_marker_find(std::string_view token) { return marker_find(token, NameRules::full); }

ParsedName scientific_name_parse(std::string_view text, NameRules rules) {
    const bool full = rules == NameRules::full;
    ParsedName p;
    auto tokens = split_blank(text);
    if (full) split_glued_parentheses(tokens);
    size_t pos = 1;
    if (full && tokens.size() > 1 && (is_hybrid_sign(tokens[0]) || tokens[0] == "Candidatus") &&
        starts_upper(tokens[1])) {
        // A hybrid genus ("× Agropogon", "X Cupressocyparis leylandii"), or a
        // provisional one: the word goes with the genus, which never folds
        // onto the genus without it.
        p.genus = tokens[0] == "Candidatus" ? "Candidatus " : "\xC3\x97 ";
        p.genus += tokens[1];
        pos = 2;
    } else if (tokens.empty() || !starts_upper(tokens[0])) {
        p.canonical = utf8_trim(text);
        return p;
    } else {
        p.genus = std::string(tokens[0]);
    }
    std::optional<RankMarker> marker;  // the one the infraspecific epithet came with

    if (pos < tokens.size()) {
        if (tokens[pos] == kTimes) {
            ++pos;
        } else if (full && is_hybrid_sign(tokens[pos]) && pos + 1 < tokens.size() && epithet_like(tokens[pos + 1])) {
            ++pos;
        }
    }
    size_t author_from = pos;
    if (full && pos < tokens.size()) {
        const GroupMarker* group = group_marker_find(tokens[pos]);
        if (group && pos + 1 < tokens.size() && capitalised_word(tokens[pos + 1], false)) {
            // "Ficus sect. Galoglychia": a name of its own, never its genus.
            p.rank = std::string(group->rank);
            p.canonical = fmt::format("{} {} {}", p.genus, group->written, tokens[pos + 1]);
            p.authorship = join(tokens, pos + 2);
            return p;
        }
        if (std::string_view sub = parenthesised_word(tokens[pos], true); !sub.empty()) {
            if (pos + 1 < tokens.size() && epithet_like(tokens[pos + 1]) && !particles_begin_author(tokens, pos + 1)) {
                // The subgenus of a species is no part of its name.
                author_from = ++pos;
            } else if (sub.back() != '.' && (pos + 1 == tokens.size() || holds_year(tokens, pos + 1))) {
                p.rank = "subgenus";
                p.canonical = fmt::format("{} ({})", p.genus, sub);
                p.authorship = join(tokens, pos + 1);
                return p;
            }
        }
    }
    if (pos >= tokens.size() || !epithet_like(tokens[pos]) || (full && particles_begin_author(tokens, pos))) {
        p.rank = "genus";
    } else {
        p.specific_epithet = std::string(tokens[pos]);
        p.rank = "species";
        author_from = pos + 1;
        if (author_from < tokens.size()) {
            std::string_view next = tokens[author_from];
            if (auto row = marker_find(next, rules)) {
                if (auto e = marked_epithet(tokens, author_from, rules)) {
                    p.infraspecific_epithet = std::string(tokens[*e]);
                    p.rank = std::string(row->rank);
                    marker = row;
                    author_from = *e + 1;
                }
            } else if (full && particles_begin_author(tokens, author_from)) {
                // The authorship begins here.
            } else if (full && is_hybrid_sign(next) && author_from + 1 < tokens.size()) {
                // A hybrid formula names no taxon of its parents: kept whole.
                p.canonical = p.genus + " " + p.specific_epithet;
                for (size_t i = author_from; i < tokens.size(); ++i) {
                    p.canonical += ' ';
                    p.canonical += is_hybrid_sign(tokens[i]) ? kTimes : tokens[i];
                }
                return p;
            } else if (full && is_greek_label(next) && author_from + 1 < tokens.size() &&
                       epithet_like(tokens[author_from + 1])) {
                p.infraspecific_epithet = std::string(tokens[author_from + 1]);
                p.rank = "variety";
                author_from += 2;
            } else if (epithet_like(next) && next != "ex" && next != "in") {
                p.infraspecific_epithet = std::string(next);
                p.rank = "subspecies";
                author_from += 1;
            }
        }
        if (p.rank == "species") {
            // A marker further on: the tokens before it are usually the
            // species' own authorship and belong to no field.
            for (size_t i = author_from; i + 1 < tokens.size(); ++i) {
                auto row = marker_find(tokens[i], rules);
                if (!row) continue;
                if (auto e = marked_epithet(tokens, i, rules)) {
                    p.infraspecific_epithet = std::string(tokens[*e]);
                    p.rank = std::string(row->rank);
                    marker = row;
                    author_from = *e + 1;
                    break;
                }
            }
        }
    }
    p.authorship = join(tokens, author_from);
    canonical_compose(p, text, full && marker ? &*marker : nullptr);
    return p;
}

std::string slugify(std::string_view text) { return slug_make(text, {'_', false, 100, ""}); }

NameKey scientific_name_key(std::string_view text, const ParsedName& parsed) {
    NameKey key{parsed.canonical.empty() ? utf8_trim(text) : parsed.canonical, parsed.authorship, false};
    if (parsed.rank != "genus" || parsed.authorship.empty()) return key;
    const auto words = split_blank(parsed.authorship);
    std::string_view first = words[0];
    // Authorships begin with a capital ("L.", "(Blume) Miq."), one of the
    // few lower-case words written with a point or an apostrophe, or an
    // author's particle ("de Laubenfels").
    static constexpr std::string_view kParticles[] = {"auct.", "hort.", "s.l.", "s.str.", "s.lat.", "emend.",
                                                      "p.p.", "nom.", "comb.", "sec.", "non", "nec", "sensu"};
    for (auto particle : kParticles)
        if (first == particle) return key;
    if (first.starts_with("d'") || particles_begin_author(words, 0)) return key;
    UChar32 c = 0;
    int32_t i = 0;
    U8_NEXT(first.data(), i, static_cast<int32_t>(first.size()), c);
    if (!(c >= '0' && c <= '9') && !u_isULowercase(c)) return key;
    return NameKey{join(split_blank(text), 0), "", true};
}

std::string name_compare_key(std::string_view name) {
    auto tokens = split_blank(name);
    std::string joined = join(tokens, 0);
    std::string closed;
    closed.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '.' && i + 1 < joined.size() && joined[i + 1] == ' ') {
            closed += '.';
            ++i;
            continue;
        }
        closed += joined[i];
    }
    return utf8_lower(closed);
}

}  // namespace tk
