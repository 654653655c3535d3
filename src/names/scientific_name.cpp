#include "names/scientific_name.h"

#include <array>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "lib/slug.h"
#include "lib/unicode.h"

namespace tk {

namespace {

constexpr std::array<RankMarker, 6> kRankMarkers{{
    {"subsp.", "subspecies"},
    {"ssp.", "subspecies"},
    {"var.", "variety"},
    {"f.", "form"},
    {"forma", "form"},
    {"subvar.", "subvariety"},
}};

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
        bool blank = c >= 0 && u_isUWhiteSpace(c);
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
        if (c == '-') return;
        if (c < 0 || !u_isULowercase(c)) ok = false;
    });
    return ok;
}

std::optional<RankMarker> rank_marker_find(std::string_view token) {
    for (const auto& row : kRankMarkers)
        if (row.marker == token) return row;
    return std::nullopt;
}

ParsedName scientific_name_parse(std::string_view text) {
    ParsedName p;
    auto tokens = split_blank(text);
    if (tokens.empty() || !starts_upper(tokens[0])) {
        p.canonical = utf8_trim(text);
        return p;
    }
    p.genus = std::string(tokens[0]);
    size_t pos = 1;
    if (tokens.size() > 1 && tokens[1] == kTimes) pos = 2;

    size_t author_from = pos;
    if (pos >= tokens.size() || !epithet_like(tokens[pos])) {
        p.rank = "genus";
    } else {
        p.specific_epithet = std::string(tokens[pos]);
        p.rank = "species";
        author_from = pos + 1;
        if (author_from < tokens.size()) {
            std::string_view next = tokens[author_from];
            auto marker = rank_marker_find(next);
            if (marker) {
                if (author_from + 1 < tokens.size() && epithet_like(tokens[author_from + 1])) {
                    p.infraspecific_epithet = std::string(tokens[author_from + 1]);
                    p.rank = std::string(marker->rank);
                    author_from += 2;
                }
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
                auto marker = rank_marker_find(tokens[i]);
                if (marker && epithet_like(tokens[i + 1])) {
                    p.infraspecific_epithet = std::string(tokens[i + 1]);
                    p.rank = std::string(marker->rank);
                    author_from = i + 2;
                    break;
                }
            }
        }
    }
    p.authorship = join(tokens, author_from);
    p.canonical = p.genus;
    if (!p.specific_epithet.empty()) p.canonical += " " + p.specific_epithet;
    if (!p.infraspecific_epithet.empty()) {
        p.canonical += connector(p.rank, text);
        p.canonical += p.infraspecific_epithet;
    }
    return p;
}

std::string slugify(std::string_view text) { return slug_make(text, {'_', false, 100, ""}); }

NameKey scientific_name_key(std::string_view text, const ParsedName& parsed) {
    NameKey key{parsed.canonical.empty() ? utf8_trim(text) : parsed.canonical, parsed.authorship, false};
    if (parsed.rank != "genus" || parsed.authorship.empty()) return key;
    auto tokens = split_blank(text);
    size_t at = tokens.size() > 1 && tokens[1] == kTimes ? 2 : 1;
    if (at >= tokens.size()) return key;
    std::string_view first = tokens[at];
    // Authorships begin with a capital ("L.", "(Blume) Miq.") or one of the
    // few lower-case particles written with a point or an apostrophe.
    static constexpr std::string_view kParticles[] = {"auct.", "hort.", "s.l.", "s.str.", "s.lat.", "emend.",
                                                      "p.p.", "nom.", "comb.", "sec.", "non", "nec", "sensu"};
    for (auto particle : kParticles)
        if (first == particle) return key;
    if (first.starts_with("d'")) return key;
    UChar32 c = 0;
    int32_t i = 0;
    U8_NEXT(first.data(), i, static_cast<int32_t>(first.size()), c);
    if (!(c >= '0' && c <= '9') && !u_isULowercase(c)) return key;
    return NameKey{join(tokens, 0), "", true};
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
