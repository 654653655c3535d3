// The recognisers of occurrence spreadsheets, by the spellings real files use.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "occurrences/occ_fields.h"

namespace tk {
namespace {

// Pins down how free text from spreadsheets is turned into fixed terms: column headers into roles,
// cells into coordinates, country codes and basis terms, and two names into a similarity score.
// Nearly all of it is tables of input and expected answer, where a row records a spelling that
// must be accepted or one that must stay unrecognised. The recognisers fail in different ways,
// which callers have to tell apart: "ignore" for a header, no value for a coordinate, an empty
// string for a country, and the trimmed text itself for an unknown basis.
TEST(OccHeaderRole, HeadersFromDarwinCoreEnglishAndIndonesianSheets) {
    struct Case {
        const char* header;
        const char* role;
    } cases[] = {
        {"scientificName", "name"},      {"Nama ilmiah", "name"},        {"  SPESIES ", "name"},
        {"acceptedScientificName", "name"},
        {"Decimal_Latitude", "lat"},     {"decimal-latitude", "lat"},    {"Lat.", "lat"},
        {"Lintang", "lat"},              {"Y", "lat"},                   {"dec.lat", "lat"},
        {"decimalLongitude", "lon"},     {"Bujur", "lon"},               {"lng", "lon"},
        {"Long", "lon"},                 {"X", "lon"},
        {"eventDate", "date"},           {"Tgl", "date"},                {"observed_on", "date"},
        {"Tahun", "year"}, {"month", "month"}, {"Hari", "day"},
        {"verbatimLocality", "locality"}, {"Lokasi", "locality"},        {"place_guess", "locality"},
        {"stateProvince", "province"},   {"Provinsi", "province"},       {"major-area", "province"},
        {"countryCode", "country"},      {"Kode negara", "country"},     {"Negara", "country"},
        {"recordedBy", "recorded_by"},   {"Kolektor", "recorded_by"},    {"pengamat", "recorded_by"},
        {"catalogNumber", "catalog"},    {"No_koleksi", "catalog"},      {"Voucher", "catalog"},
        {"basisOfRecord", "basis"},      {"Jenis catatan", "basis"},
        {"occurrenceRemarks", "remarks"}, {"Keterangan", "remarks"},     {"Habitat", "remarks"},
        // No partial, prefix or prefixed matches; inner blanks are not collapsed.
        {"latitude (dd)", "ignore"},     {"lat dd", "ignore"},           {"dwc:scientificName", "ignore"},
        {"decimal  latitude", "ignore"}, {"No. koleksi", "ignore"},      {"", "ignore"},
        {"Ketinggian", "ignore"},
    };
    // A header must equal a known spelling once case, outer blanks, underscores and hyphens are
    // evened out. Loosening this to partial matches would turn "latitude (dd)" into a latitude
    // column.
    for (const auto& c : cases) EXPECT_EQ(occ_header_role(c.header), c.role) << c.header;
}

TEST(OccHeaderRole, EachRoleIsProposedForItsFirstColumnOnly) {
    // The answer has one entry per column, in the same positions. "Species" takes the name role,
    // so both later name columns become "ignore", and "lintang" loses to "Lat" in the same way.
    EXPECT_EQ(occ_columns_suggest_roles({"Species", "Nama ilmiah", "Lat", "scientificName", "Foto", "lintang", "Bujur"}),
              (std::vector<std::string>{"name", "ignore", "lat", "ignore", "ignore", "ignore", "lon"}));
    EXPECT_TRUE(occ_columns_suggest_roles({}).empty());
}

// Degrees, minutes and seconds add up as d + m / 60 + s / 3600, and the result is rounded to six
// decimals: 8°30,5' is 8 + 30.5 / 60 = 8.508333. The sign comes from a leading minus or from S,
// LS, W or BB; other letters leave it alone. A number too large for a double is refused, while one
// too small becomes 0.
TEST(CoordinateParse, DecimalAndDegreeSpellingsOfRealSheets) {
    struct Case {
        const char* text;
        // Selects the bound, 90 for a latitude and 180 for a longitude, so "120" is refused as the
        // one and accepted as the other.
        bool latitude;
        // Empty means the text must be refused, which differs from a value of 0.
        std::optional<double> want;
    } cases[] = {
        // Decimal, with the minus sign and the decimal comma of typed sheets.
        {"-7.25", true, -7.25},
        {"\u22127.25", true, -7.25},
        {"7,25", true, 7.25},
        {"-7,25", true, -7.25},
        {"  110.5  ", false, 110.5},
        {"+3.5", true, 3.5},
        {"1e1", true, 10.0},
        {"-6.1234567", true, -6.123457},
        {"106.8272496", false, 106.82725},
        // Hemisphere letters before or after, English and Indonesian.
        {"7.25 S", true, -7.25},
        {"S 7.25", true, -7.25},
        {"7,25 LS", true, -7.25},
        {"7.25 LU", true, 7.25},
        {"7.25 N", true, 7.25},
        {"110.4 BT", false, 110.4},
        {"110.4 E", false, 110.4},
        {"70.5 W", false, -70.5},
        {"70.5 BB", false, -70.5},
        {"7.25s", true, -7.25},
        // Degrees, minutes and seconds with every quote-like mark sheets carry.
        {"7°15′S", true, -7.25},
        {"7°15'S", true, -7.25},
        {"1°23'S", true, -1.383333},
        {"131°15' BT", false, 131.25},
        {"6°30'45″ LS", true, -6.5125},
        {"6°30'45\" LS", true, -6.5125},
        {"6°30\u201945\u201D S", true, -6.5125},
        {"\u22127°15'", true, -7.25},
        {"-7°15'", true, -7.25},
        {"7 15 0", true, 7.25},
        {"7°", true, 7.0},
        {"106° 49' 38.1\" E", false, 106.827250},
        {"8°30,5' LS", true, -8.508333},
        // Minutes are not range-tested; numbers after the third are ignored.
        {"7 75", true, 8.25},
        {"7 30 15 99", true, 7.504167},
        // Any other group of letters keeps the value positive.
        {"7.5 SW", true, 7.5},
        {"7.5 Selatan", true, 7.5},
        // Bounds: inclusive, and checked for the kind of coordinate.
        {"90", true, 90.0},
        {"-90", true, -90.0},
        {"180", false, 180.0},
        {"90.5", true, std::nullopt},
        {"120", true, std::nullopt},
        {"120", false, 120.0},
        {"95°", true, std::nullopt},
        {"181 BT", false, std::nullopt},
        // Not coordinates at all.
        {"7.30.15", true, std::nullopt},
        {"nan", true, std::nullopt},
        {"inf", true, std::nullopt},
        {"-inf", false, std::nullopt},
        {"1e400", false, std::nullopt},
        {"1e-400", true, 0.0},
        {"abc", true, std::nullopt},
        {"", true, std::nullopt},
        {"   ", true, std::nullopt},
        {"°'\"", true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = coordinate_parse(c.text, c.latitude);
        // Stops the test on a mismatch, because the next line would otherwise dereference an empty
        // optional.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        // Near-exact comparison works because the expected values are themselves written to six
        // decimals; a parser that skipped the rounding would fail on 1°23'S, which is 1.38333
        // recurring.
        if (c.want) EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
    }
}

TEST(CountryCodeFromText, CodesAndTheRegionsCountryNames) {
    struct Case {
        const char* text;
        const char* code;
    } cases[] = {
        {"id", "ID"},          {"Id", "ID"},           {" ID ", "ID"},        {"xy", "XY"},
        {"Indonesia", "ID"},   {"INDONESIA", "ID"},    {"Malaysia", "MY"},    {"Singapura", "SG"},
        {"Brunei Darussalam", "BN"}, {"Filipina", "PH"}, {"Timor-Leste", "TL"}, {"east timor", "TL"},
        {"Papua New Guinea", "PG"}, {"PNG", "PG"},     {"Kepulauan Solomon", "SB"}, {"Australia", "AU"},
        {"Republic of Indonesia", ""}, {"I1", ""},     {"É?", ""},            {"", ""},
        {"Indonésia", ""},
    };
    // Two ASCII letters are taken as a code and put in upper case without a look at whether the
    // country exists, hence "XY". Longer text must match a known name as a whole: extra words or
    // an accented letter give an empty answer.
    for (const auto& c : cases) EXPECT_EQ(country_code_from_text(c.text), c.code) << c.text;
}

TEST(BasisOfRecordNormalize, SpellingsDefaultsAndUnknownTerms) {
    struct Case {
        const char* text;
        // Used only when the text is blank. If this is empty too, the answer is HumanObservation.
        const char* fallback;
        const char* term;
    } cases[] = {
        {"Preserved Specimen", "", "PreservedSpecimen"},
        {"preserved_specimen", "", "PreservedSpecimen"},
        {"HERBARIUM", "", "PreservedSpecimen"},
        {"spesimen", "", "PreservedSpecimen"},
        {"Pengamatan", "PreservedSpecimen", "HumanObservation"},
        {"living specimen", "", "LivingSpecimen"},
        {"Material_Sample", "", "MaterialSample"},
        {"machineObservation", "", "MachineObservation"},
        // A hyphen is part of the key, so this stays as written.
        {"preserved-specimen", "", "preserved-specimen"},
        {"  Foto Lapangan ", "", "Foto Lapangan"},
        {"", "LivingSpecimen", "LivingSpecimen"},
        {"   ", "", "HumanObservation"},
        // The default is taken as given, not normalised.
        {"", "preserved specimen", "preserved specimen"},
    };
    // Case, blanks and underscores do not matter to the match. A term that is not recognised is
    // kept, trimmed but with its case and inner blanks, so nothing the sheet said is lost.
    for (const auto& c : cases) EXPECT_EQ(basis_of_record_normalize(c.text, c.fallback), c.term) << c.text;
}

TEST(JaroWinkler, KnownValuesAndLimits) {
    // All six letters match with one transposition: (1 + 1 + 5/6) / 3 = 0.944444. The shared
    // prefix "mar" then adds 3 * 0.1 of the remaining 0.055556, giving 0.961111.
    EXPECT_NEAR(jaro_winkler("martha", "marhta"), 0.961111, 1e-6);
    // Four letters match: (4/6 + 4/5 + 1) / 3 = 0.822222, and one shared first letter adds a tenth
    // of the rest.
    EXPECT_NEAR(jaro_winkler("dwayne", "duane"), 0.84, 1e-6);
    EXPECT_NEAR(jaro_winkler("dixon", "dicksonx"), 0.813333, 1e-6);
    EXPECT_DOUBLE_EQ(jaro_winkler("ficus", "ficus"), 1.0);
    EXPECT_DOUBLE_EQ(jaro_winkler("abc", "xyz"), 0.0);
    // An empty string has nothing to match, so the answer is 0 and not a division by zero.
    EXPECT_DOUBLE_EQ(jaro_winkler("", "abc"), 0.0);
    // Code points, not bytes: one accented letter is one difference.
    EXPECT_DOUBLE_EQ(jaro_winkler("é", "é"), 1.0);
    // One dropped letter in a long name must still score as nearly the same; by the formula above
    // this pair comes to about 0.99.
    EXPECT_GT(jaro_winkler("nepenthes rafflesiana", "nepenthes raflesiana"), 0.95);
}

}  // namespace
}  // namespace tk
