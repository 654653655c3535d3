/*
 * Turns the text of an occurrence table into field values: headers into column roles, cells into
 * coordinates, country codes, basis terms and dates; it also scores how alike two names are. The
 * functions keep no state between calls apart from lookup tables, which are built on first use and
 * then only read. Text that cannot be read is not an error: depending on the function it comes
 * back as none, as an empty string, as the ignore role or as the trimmed text itself.
 */
#include "occurrences/occ_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "geo/map_regions.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// The keys must be spelled as occ_header_role leaves a header: lower case, with a blank for each
// underscore, hyphen or dot. A key in any other form would never be found.
struct RoleKeys {
    const char* role;
    std::initializer_list<const char*> keys;
};

// Several names are listed both joined and spaced because lower-casing does not split words:
// "decimalLatitude" arrives as "decimallatitude", but "decimal_latitude" as "decimal latitude".
const std::unordered_map<std::string, std::string>& header_table() {
    static const auto table = [] {
        const RoleKeys rows[] = {
            {occ_role::kName,
             {"scientificname", "scientific name", "nama ilmiah", "nama spesies", "nama latin", "takson",
              "nama takson", "nama entitas", "species name", "acceptedscientificname", "short name", "taxon name",
              "name", "nama", "taxon", "species", "spesies", "entitas"}},
            {occ_role::kLat, {"decimallatitude", "decimal latitude", "lintang", "dec lat", "latitude", "lat", "y"}},
            {occ_role::kLon,
             {"decimallongitude", "decimal longitude", "longitude", "lon", "lng", "long", "bujur", "dec long", "x"}},
            {occ_role::kDate,
             {"eventdate", "event date", "date", "tanggal", "tgl", "collection date", "tanggal koleksi",
              "observed on"}},
            {occ_role::kYear, {"tahun", "year"}},
            {occ_role::kMonth, {"bulan", "month"}},
            {occ_role::kDay, {"hari", "day"}},
            {occ_role::kLocality,
             {"locality", "verbatimlocality", "lokasi", "lokalitas", "tempat", "place guess", "location", "site"}},
            {occ_role::kProvince,
             {"stateprovince", "state province", "province", "provinsi", "state", "region", "majorarea",
              "major area"}},
            {occ_role::kCountry, {"countrycode", "country code", "country", "negara", "kode negara"}},
            {occ_role::kRecordedBy,
             {"recordedby", "recorded by", "collector", "kolektor", "pencatat", "pengamat", "observer",
              "collectors"}},
            {occ_role::kCatalog,
             {"catalognumber", "catalog number", "catalogue number", "no koleksi", "nomor koleksi", "no spesimen",
              "nomor spesimen", "specimen number", "collection number", "barcode", "number", "coll number",
              "voucher"}},
            {occ_role::kBasis, {"basisofrecord", "basis of record", "jenis catatan", "basis"}},
            {occ_role::kRemarks, {"occurrenceremarks", "remarks", "notes", "catatan", "keterangan", "habitat"}},
        };
        std::unordered_map<std::string, std::string> out;
        // emplace keeps what is there, so a spelling listed under two roles would stay with the
        // earlier row.
        for (const auto& r : rows)
            for (const char* k : r.keys) out.emplace(k, r.role);
        return out;
    }();
    return table;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty match is found at every step and the
// loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The whole text as one decimal number: optional sign, digits with an
// optional fraction, optional exponent. Words such as "nan" or "inf" are
// not numbers here.
std::optional<double> whole_number(std::string_view s) {
    // from_chars reads no leading plus, so one is dropped; a second one makes the text no number.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The filter above looks at single characters, so "1-2" and "1.2.3" pass it; from_chars stops
    // early on them and they are refused here.
    if (end != s.data() + s.size()) return std::nullopt;
    // A number beyond the range of a double is still a number ("1e400"),
    // only not a coordinate; it must not fall through to the degree reader.
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(s).c_str(), nullptr);
    if (ec != std::errc()) return std::nullopt;
    return v;
}

// Six decimals, halves away from zero: -6.1234567 becomes -6.123457.
double round6(double v) { return std::round(v * 1'000'000.0) / 1'000'000.0; }

std::u32string code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past the sequence and sets c below zero when it is ill-formed. Such a
        // sequence becomes U+FFFD, so it still counts towards the length that jaro_winkler works
        // with.
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
        out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
    }
    return out;
}

}  // namespace

std::string occ_header_role(std::string_view header) {
    std::string key = utf8_lower(utf8_trim(header));
    std::replace_if(key.begin(), key.end(), [](char c) { return c == '_' || c == '-' || c == '.'; }, ' ');
    // Trimmed again because a separator at either end has just become a blank: "_Lat." is " lat "
    // at this point.
    key = utf8_trim(key);
    const auto& table = header_table();
    auto it = table.find(key);
    return it == table.end() ? occ_role::kIgnore : it->second;
}

std::vector<std::string> occ_columns_suggest_roles(const std::vector<std::string>& headers) {
    std::vector<std::string> out;
    // The leftmost column keeps a role: for "lat", "latitude" the second is set to ignore, so that
    // no two columns compete for one field. The result has one role per header, in the same order.
    std::set<std::string> given;
    out.reserve(headers.size());
    for (const auto& h : headers) {
        std::string role = occ_header_role(h);
        // A country may stand in two columns (the code and the name as
        // written): the import takes the first that holds one.
        if (role != occ_role::kIgnore && role != occ_role::kCountry && !given.insert(role).second)
            role = occ_role::kIgnore;
        out.push_back(std::move(role));
    }
    return out;
}

// Tries three readings in turn: the raw cell as a decimal, the cleaned text as a decimal with
// point or comma, then degrees, minutes and seconds. Once a cell reads as one number that reading
// is final, and a value out of range gives none. `is_latitude` only sets the bound.
std::optional<double> coordinate_parse(std::string_view raw, bool is_latitude) {
    const double bound = is_latitude ? 90.0 : 180.0;
    // Most cells are plain decimals: nothing to trim, replace or spell out,
    // so the number is read where it lies.
    if (!raw.empty() && raw.find_first_not_of("0123456789.-") == std::string_view::npos) {
        // "6-12-30" is made of these characters too but is not one number, so it goes on to the
        // degree reader.
        if (auto plain = whole_number(raw)) {
            if (!std::isfinite(*plain) || std::fabs(*plain) > bound) return std::nullopt;
            return round6(*plain);
        }
    }
    std::string text = utf8_trim(raw);
    // The minus sign has to be ASCII before whole_number and the test of the first character look
    // for it.
    replace_all(text, "\u2212", "-");
    replace_all(text, "\u2032", "'");
    replace_all(text, "\u2019", "'");
    replace_all(text, "\u2033", "\"");
    replace_all(text, "\u201D", "\"");
    if (text.empty()) return std::nullopt;

    std::string letters;
    // Clearing bit 0x20 turns an ASCII lower-case letter into its capital, so "s" and "S" count
    // alike.
    for (char c : text)
        if (is_ascii_letter(c)) letters.push_back(static_cast<char>(c & ~0x20));
    const bool southern_or_western = letters == "S" || letters == "W" || letters == "LS" || letters == "BB";

    // Reads a decimal comma: "106,8" becomes 106.8. It works on a copy; the pieces cut from `text`
    // further down have their commas replaced separately.
    std::string dotted = text;
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    if (auto plain = whole_number(dotted)) {
        if (!std::isfinite(*plain) || std::fabs(*plain) > bound) return std::nullopt;
        return round6(*plain);
    }

    std::vector<double> numbers;
    std::string piece;
    // Closes the current run of digits, commas and points. A run that is no number adds nothing,
    // such as the lone point left by "lat. 6".
    auto take_piece = [&] {
        if (piece.empty()) return;
        std::replace(piece.begin(), piece.end(), ',', '.');
        double v = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v, std::chars_format::fixed);
        if (ec == std::errc() && end == piece.data() + piece.size()) numbers.push_back(v);
        piece.clear();
    };
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == ',' || c == '.') piece.push_back(c);
        else take_piece();
    }
    // The last run has no character behind it to close it.
    take_piece();
    if (numbers.empty()) return std::nullopt;
    // Built as a magnitude, since a minus is never part of a piece: 6° 12' 30" is 6 + 12/60 +
    // 30/3600 = 6.208333.
    double value = numbers[0];
    if (numbers.size() > 1) value += numbers[1] / 60.0;
    if (numbers.size() > 2) value += numbers[2] / 3600.0;
    if (!std::isfinite(value) || std::fabs(value) > bound) return std::nullopt;
    // The sign comes last so that the minutes add to the size: -6° 12' is -6.2, not -5.8. A cell
    // with both a minus and an S is negated once.
    if (southern_or_western || text.front() == '-') value = -value;
    return round6(value);
}

std::string country_code_from_text(std::string_view raw) {
    const std::string text = utf8_trim(raw);
    // Two ASCII letters are taken as a code without a look at any list, so "id" gives "ID" and no
    // two-letter name reaches the tables.
    if (text.size() == 2 && is_ascii_letter(text[0]) && is_ascii_letter(text[1])) return utf8_upper(text);
    static const std::unordered_map<std::string, std::string> names = {
        {"indonesia", "ID"},
        {"malaysia", "MY"},
        {"singapore", "SG"},
        {"singapura", "SG"},
        {"brunei", "BN"},
        {"brunei darussalam", "BN"},
        {"philippines", "PH"},
        {"filipina", "PH"},
        {"thailand", "TH"},
        {"timor-leste", "TL"},
        {"timor leste", "TL"},
        {"east timor", "TL"},
        {"papua new guinea", "PG"},
        {"papua nugini", "PG"},
        {"png", "PG"},
        {"australia", "AU"},
        {"solomon islands", "SB"},
        {"kepulauan solomon", "SB"},
    };
    const std::string key = utf8_lower(text);
    // Asked before the map's names, so this table's code stands where both know a name.
    if (auto it = names.find(key); it != names.end()) return it->second;
    // Beyond the region's own names, every country the map draws, by the
    // name the map gives it.
    static const std::unordered_map<std::string, std::string> drawn = [] {
        // Filled by the first call that gets this far and kept from then on. Keys are lower-cased
        // like the cell; a name given twice keeps its first code.
        std::unordered_map<std::string, std::string> out;
        if (auto pairs = geo_region_names("country"))
            for (const auto& [code, name] : *pairs) out.emplace(utf8_lower(name), code);
        return out;
    }();
    auto it = drawn.find(key);
    return it == drawn.end() ? std::string() : it->second;
}

std::string basis_of_record_normalize(std::string_view raw, std::string_view default_basis) {
    const std::string text = utf8_trim(raw);
    std::string key;
    // Without blanks and underscores, "Preserved Specimen" and "preserved_specimen" find the same
    // entry as "PreservedSpecimen".
    for (char c : utf8_lower(text))
        if (c != ' ' && c != '_') key.push_back(c);
    // A cell of nothing but blanks and underscores counts as empty and takes the default.
    if (key.empty()) return default_basis.empty() ? std::string("HumanObservation") : std::string(default_basis);
    static const std::unordered_map<std::string, std::string> terms = {
        {"preservedspecimen", "PreservedSpecimen"},   {"specimen", "PreservedSpecimen"},
        {"spesimen", "PreservedSpecimen"},            {"herbarium", "PreservedSpecimen"},
        {"humanobservation", "HumanObservation"},     {"observation", "HumanObservation"},
        {"observasi", "HumanObservation"},            {"pengamatan", "HumanObservation"},
        {"livingspecimen", "LivingSpecimen"},         {"materialsample", "MaterialSample"},
        {"machineobservation", "MachineObservation"},
    };
    auto it = terms.find(key);
    // An unknown term is kept as written, apart from the trimming, and not replaced by the
    // default.
    return it == terms.end() ? text : it->second;
}

namespace {

std::optional<int> small_number(std::string_view cell, int low, int high) {
    // Owns the characters that `text` views, so it has to stay alive until the number is read.
    const std::string trimmed = utf8_trim(cell);
    std::string_view text = trimmed;
    // Workbooks give whole numbers as such; a ".0" may still come from text.
    if (text.ends_with(".0")) text.remove_suffix(2);
    int v = 0;
    // Leading zeros are fine, so "08" is 8, while "12.5" and "8a" leave characters unread and give
    // none.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
        return std::nullopt;
    return v;
}

}  // namespace

// Writes as much of year-month-day as the parts support and stops at the first that fails: 2021,
// 13, 5 gives "2021", as a day means nothing without its month.
std::string occ_date_compose(std::string_view year, std::string_view month, std::string_view day) {
    const auto y = small_number(year, 1, 9999);
    // A year cell that is no number from 1 to 9999 comes back trimmed, and month and day are left
    // out.
    if (!y) return utf8_trim(year);
    std::string out = fmt::format("{:04}", *y);
    const auto m = small_number(month, 1, 12);
    if (!m) return out;
    out += fmt::format("-{:02}", *m);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not, so 29 February gives "2000-02-29" but only "1900-02".
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    const int last = *m == 2 && !leap ? 28 : kDays[*m - 1];
    if (const auto d = small_number(day, 1, last)) out += fmt::format("-{:02}", *d);
    return out;
}

// Compares code points, not bytes, so an accented letter counts once. Letter case matters here;
// NameSuggester lower-cases both texts first.
double jaro_winkler(std::string_view a_text, std::string_view b_text) {
    const std::u32string a = code_points(a_text), b = code_points(b_text);
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    // How far apart two equal characters may stand and still match: 2 for texts of six. The test
    // keeps the unsigned subtraction from wrapping when the longer text has one character.
    const size_t window = std::max(a.size(), b.size()) / 2 > 0 ? std::max(a.size(), b.size()) / 2 - 1 : 0;
    std::vector<bool> a_hit(a.size()), b_hit(b.size());
    size_t matches = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const size_t lo = i > window ? i - window : 0;
        const size_t hi = std::min(i + window + 1, b.size());
        for (size_t j = lo; j < hi; ++j) {
            // A character of b is used once, so a repeated letter in a cannot match the same one
            // twice.
            if (b_hit[j] || a[i] != b[j]) continue;
            a_hit[i] = b_hit[j] = true;
            ++matches;
            break;
        }
    }
    // Also keeps the division by m below from dividing by zero.
    if (matches == 0) return 0.0;
    size_t half_transpositions = 0;
    // Pairs the matched characters of both texts in order. Both have the same number of hits, so
    // the inner search for the next one in b stops before its end.
    for (size_t i = 0, j = 0; i < a.size(); ++i) {
        if (!a_hit[i]) continue;
        while (!b_hit[j]) ++j;
        if (a[i] != b[j]) ++half_transpositions;
        ++j;
    }
    const double m = static_cast<double>(matches);
    // Two characters out of place make one transposition. "martha" and "marhta" have 6 matches and
    // 1 transposition: (1 + 1 + 5/6) / 3 = 0.944.
    const double t = static_cast<double>(half_transpositions / 2);
    const double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
    if (jaro <= 0.7) return jaro;
    // At most four characters count, so the bonus closes at most 0.4 of the gap to 1 and the score
    // cannot pass it. "martha" and "marhta" share three: 0.944 + 0.3 * 0.056 = 0.961.
    size_t prefix = 0;
    while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    return jaro + 0.1 * static_cast<double>(prefix) * (1.0 - jaro);
}

}  // namespace tk
