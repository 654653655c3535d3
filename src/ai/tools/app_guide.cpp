// The guide is cut into sections afresh on every call: it is small and
// constant, and an index would only be one more thing to keep true.
#include "ai/tools/app_guide.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ai/tools/app_guide_text.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// One guide section, holding trimmed copies of its heading line and of the text up to the next
// heading.
struct Section {
    std::string title;
    std::string body;
};

// Compared with the lower-cased word before stemming, so entries must be whole lower-case words.
// Words under three characters need no entry, as question_tokens drops them anyway.
constexpr std::string_view kStopWords[] = {"bagaimana", "cara", "untuk", "yang",  "dengan", "apakah", "bisa",
                                           "saya",      "aplikasi", "dalam", "atau", "dan",    "ini",    "itu"};

// min_length is the byte length of the word with the affix still on it; shorter words keep the
// affix, so that a usable stem remains.
struct Affix {
    std::string_view text;
    size_t min_length;
};

// The first entry that fits wins, so a longer prefix must stand before any shorter one it begins
// with. When the longer one fails its minimum, the next is tried: mengecek has 8 letters, too few
// for menge (9), so meng is cut and ecek remains.
constexpr Affix kPrefixes[] = {{"memper", 10}, {"menge", 9}, {"meng", 8}, {"meny", 8}, {"mem", 7}, {"men", 7},
                               {"me", 6},      {"ber", 7},   {"ter", 7},  {"di", 6},   {"pe", 6}};
// The same rule from the other end: kannya must come before nya, and kan before an, or only part
// of the ending would be cut.
constexpr Affix kSuffixes[] = {{"kannya", 10}, {"nya", 7}, {"kan", 7}, {"an", 6}, {"i", 5}};

constexpr const char* kNoMatch =
    "Tidak ada bagian yang cocok; pilih judul bagian dari daftar isi dan panggil lagi dengan judul itu.";

// Cuts the guide at line breaks followed by two hashes and a space. The title and introduction
// before the first such heading are skipped, and deeper headings with three hashes stay inside
// their section.
std::vector<Section> guide_sections() {
    std::string_view text = app_guide_text();
    std::vector<std::string_view> pieces;
    size_t pos = text.find("\n## ");
    while (pos != std::string_view::npos) {
        // Skips the four characters of the marker. The next search starts here, and the piece ends
        // just before the next marker's line break.
        size_t start = pos + 4;
        size_t next = text.find("\n## ", start);
        pieces.push_back(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
        pos = next;
    }
    std::vector<Section> out;
    for (std::string_view piece : pieces) {
        size_t nl = piece.find('\n');
        Section s;
        // Without a line break nl is npos, so the whole piece becomes the title and the body stays
        // empty.
        s.title = utf8_trim(piece.substr(0, nl));
        if (nl != std::string_view::npos) s.body = utf8_trim(piece.substr(nl + 1));
        out.push_back(std::move(s));
    }
    return out;
}

// Splits the question into runs of letters and digits, then drops short pieces and stop words and
// stems the rest. "Bagaimana cara menghapus gambar?" gives hapus and gambar. A repeated word stays
// in the list twice and so weighs double in the score.
std::vector<std::string> question_tokens(std::string_view q) {
    std::vector<std::string> tokens;
    std::string piece;
    size_t piece_chars = 0;
    auto flush = [&] {
        // Counted in code points, so an accented letter is one character here, whereas word_stem
        // measures bytes.
        if (piece_chars >= 3) {
            std::string lower = utf8_lower(piece);
            if (std::find(std::begin(kStopWords), std::end(kStopWords), lower) == std::end(kStopWords))
                tokens.push_back(word_stem(lower));
        }
        piece.clear();
        piece_chars = 0;
    };
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(q.data());
    const auto length = static_cast<int32_t>(q.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Moves i past one code point. Malformed UTF-8 gives a negative c, which ends the current
        // piece like punctuation does.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && (u_isUAlphabetic(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
                       u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE)) {
            piece.append(q.substr(start, i - start));
            ++piece_chars;
        } else {
            flush();
        }
    }
    // The last word may run to the end of the question with no separator after it; without this
    // call it would be lost.
    flush();
    return tokens;
}

// Counts matches that do not overlap, also inside longer words. The empty needle is turned away
// because the search position would then never advance.
size_t occurrences(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return 0;
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

}  // namespace

std::string_view app_guide_text() { return kAppGuide; }

// Expects lower-case input, since the affix tables are lower case; question_tokens lowers the word
// first. The result need not be a real word: mengekspor loses menge and becomes kspor, which still
// matches inside ekspor.
std::string word_stem(std::string_view word) {
    std::string_view w = word;
    // Six is the smallest minimum among the prefixes, and five below is the smallest among the
    // suffixes. A new entry with a lower minimum needs these limits lowered too.
    if (w.size() >= 6)
        for (const Affix& p : kPrefixes)
            if (w.starts_with(p.text) && w.size() >= p.min_length) {
                w.remove_prefix(p.text.size());
                break;
            }
    // The suffix minimum applies to what the prefix step left. From memulihkan first mem is cut,
    // leaving ulihkan with 7 letters, just enough to cut kan; the stem ulih is found in pulihkan.
    if (w.size() >= 5)
        for (const Affix& s : kSuffixes)
            if (w.ends_with(s.text) && w.size() >= s.min_length) {
                w.remove_suffix(s.text.size());
                break;
            }
    return std::string(w);
}

// Scores each section by how often the question's stems occur in it and returns the best ones. The
// list of titles is always included, so the assistant can call again with an exact title when the
// choice was poor.
Json guide_search(std::string_view question) {
    std::vector<Section> sections = guide_sections();
    Json contents = Json::array();
    for (const Section& s : sections) contents.push_back(s.title);

    std::vector<std::string> tokens = question_tokens(question);
    std::vector<std::pair<size_t, size_t>> scored;  // (score, section index)
    for (size_t i = 0; i < sections.size(); ++i) {
        std::string title = utf8_lower(sections[i].title), body = utf8_lower(sections[i].body);
        size_t score = 0;
        // A hit in the title counts five times as much as one in the body. For the stem hapus, the
        // section "Menghapus topik" scores 5 for its title and 4 for its body, 9 in all.
        for (const std::string& t : tokens) score += 5 * occurrences(title, t) + occurrences(body, t);
        if (score > 0) scored.emplace_back(score, i);
    }
    // Highest score first; the stable sort keeps sections with equal scores in guide order, so the
    // same question gives the same answer.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    Json out = Json::object();
    out["daftar_isi"] = std::move(contents);
    // Also reached when the question held nothing but stop words and short words, because no
    // section can score without tokens.
    if (scored.empty()) {
        out["catatan"] = kNoMatch;
        return out;
    }
    Json parts = Json::array();
    for (size_t k = 0; k < scored.size() && k < 3; ++k) {
        const Section& s = sections[scored[k].second];
        parts.push_back(Json{{"judul", s.title}, {"isi", s.body}});
    }
    out["bagian"] = std::move(parts);
    return out;
}

}  // namespace tk
