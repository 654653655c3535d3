// Every name that enters a project passes through the parser, a checklist
// import hundreds of thousands of them: the time per name, over the names
// checklists really write and over plain binomials with their authors.
// The anchor is the parser as it was before it read subgenera, particles,
// further markers, hybrid signs and Candidatus names (its six markers and
// eight steps, kept below); the two take turns in one run, so both meet the
// same load: "tk_bench --benchmark_filter=NameParse
// --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true".
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "bench_size.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"
#include "support/checklist_names.h"

namespace {

namespace anchor {

// A token must match a marker whole, dot included, so "var." is found and "var.," is not. Two
// spellings may share a rank, and `connector` later writes one spelling for both.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMarkers{{
    {"subsp.", "subspecies"},
    {"ssp.", "subspecies"},
    {"var.", "variety"},
    {"f.", "form"},
    {"forma", "form"},
    {"subvar.", "subvariety"},
}};
constexpr std::string_view kTimes = "\xC3\x97";

// Hands `fn` each code point with its byte range [start, i). `U8_NEXT` moves `i` forward itself,
// so the loop has no step of its own, and it gives a negative `c` for ill-formed UTF-8, which
// callers have to test for.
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

// The tokens are views into `text`, so the caller's buffer must outlive them. Ill-formed bytes
// count as part of a token, and runs of blanks yield no empty tokens.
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
    // A token that runs to the end of the text meets no blank to close it.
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

// Needs a non-empty token, since `U8_NEXT` reads a byte without checking the length first.
bool starts_upper(std::string_view token) {
    auto* s = reinterpret_cast<const uint8_t*>(token.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(token.size()), c);
    return c >= 0 && u_isUUppercase(c);
}

// The rank alone can't tell a marked subspecies from a bare third word, so the input is searched
// for the marker: "ssp." comes back as " subsp. ", an unmarked name gets a plain space.
std::string_view connector(std::string_view rank, std::string_view input) {
    if (rank == "form") return " f. ";
    if (rank == "variety") return " var. ";
    if (rank == "subvariety") return " subvar. ";
    if (rank == "subspecies" &&
        (input.find("subsp.") != std::string_view::npos || input.find("ssp.") != std::string_view::npos))
        return " subsp. ";
    return " ";
}

// The dot makes "var." fail here, and the capital makes "Blume" fail. A lone hybrid sign is empty
// once stripped and fails too.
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

std::optional<std::string_view> marker_rank(std::string_view token) {
    for (const auto& [marker, rank] : kMarkers)
        if (marker == token) return rank;
    return std::nullopt;
}

// Works from left to right, with `author_from` as the first token not yet claimed by the name.
// "Ficus alba Blume var. minor Miq." gives canonical "Ficus alba var. minor", rank variety and
// authorship "Miq.".
tk::ParsedName parse(std::string_view text) {
    tk::ParsedName p;
    auto tokens = split_blank(text);
    // Without a capitalised first word only `canonical` is set, to the trimmed text.
    if (tokens.empty() || !starts_upper(tokens[0])) {
        p.canonical = tk::utf8_trim(text);
        return p;
    }
    p.genus = std::string(tokens[0]);
    size_t pos = 1;
    // A hybrid sign standing alone is stepped over and not stored; one attached to the epithet
    // stays in it.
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
            // Markers are tested before epithets because "forma" is all lowercase and would pass
            // as an epithet.
            if (auto rank = marker_rank(next)) {
                if (author_from + 1 < tokens.size() && epithet_like(tokens[author_from + 1])) {
                    p.infraspecific_epithet = std::string(tokens[author_from + 1]);
                    p.rank = std::string(*rank);
                    author_from += 2;
                }
            } else if (epithet_like(next) && next != "ex" && next != "in") {
                // A bare lowercase third word is read as a subspecies; "ex" and "in" are lowercase
                // too, but join author names.
                p.infraspecific_epithet = std::string(next);
                p.rank = "subspecies";
                author_from += 1;
            }
        }
        // Looks past the species author for a marker followed by an epithet. When one is found,
        // the tokens before it are left out of the authorship.
        if (p.rank == "species") {
            for (size_t i = author_from; i + 1 < tokens.size(); ++i) {
                auto rank = marker_rank(tokens[i]);
                if (rank && epithet_like(tokens[i + 1])) {
                    p.infraspecific_epithet = std::string(tokens[i + 1]);
                    p.rank = std::string(*rank);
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

}  // namespace anchor

std::vector<std::string> checklist_inputs() {
    std::vector<std::string> out;
    for (const auto& c : tk::test::kChecklistNames) out.emplace_back(c.input);
    return out;
}

// Letters repeat after 26 names, but the year differs in each: i = 27 gives "Shorea epitetb
// (Blume) Miq., 1827". No token is a marker, so the anchor's later scan runs to its end.
std::vector<std::string> binomials() {
    static const char* const kGenera[] = {"Ficus", "Nepenthes", "Shorea", "Dendrobium", "Syzygium"};
    std::vector<std::string> out;
    for (int i = 0; i < 100; ++i)
        out.push_back(
            fmt::format("{} epitet{} (Blume) Miq., {}", kGenera[i % 5], static_cast<char>('a' + i % 26), 1800 + i));
    return out;
}

// Arg 0: the parser; 1: the anchor.
void run(benchmark::State& state, const std::vector<std::string>& names) {
    const bool ours = state.range(0) == 0;
    // One iteration parses the whole list, hence the multiplication by its size below to get names
    // per second.
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(ours ? tk::scientific_name_parse(n) : anchor::parse(n));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.SetLabel(ours ? "ours" : "anchor");
}

void BM_NameParseChecklist(benchmark::State& state) { run(state, checklist_inputs()); }
void BM_NameParseBinomials(benchmark::State& state) { run(state, binomials()); }

}  // namespace

BENCHMARK(BM_NameParseChecklist)->Arg(0)->Arg(1);
BENCHMARK(BM_NameParseBinomials)->Arg(0)->Arg(1);
