#include "names/scientific_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/checklist_names.h"

namespace tk {
namespace {

struct ParseCase {
    const char* input;
    ParsedName want;  // canonical, genus, specific, infraspecific, authorship, rank
};

// Names the case by its input in test listings instead of its raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"';
    for (const char* p = c.input; *p; ++p) *os << ((*p == '\n' || *p == '\t') ? ' ' : *p);
    *os << '"';
}

class ScientificNameParse : public ::testing::TestWithParam<ParseCase> {};

}  // namespace

// The six fields in failure messages instead of the record's bytes.
void PrintTo(const ParsedName& p, std::ostream* os) {
    *os << '{' << p.canonical << " | " << p.genus << " | " << p.specific_epithet << " | " << p.infraspecific_epithet
        << " | " << p.authorship << " | " << p.rank << '}';
}

namespace {

TEST_P(ScientificNameParse, SplitsAndComposes) {
    const auto& c = GetParam();
    EXPECT_EQ(scientific_name_parse(c.input), c.want) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScientificNameParse,
    ::testing::Values(
        ParseCase{"Ficus benjamina Auth.", {"Ficus benjamina", "Ficus", "benjamina", "", "Auth.", "species"}},
        ParseCase{"Ficus benjamina var. nuda (Auth.) Other",
                  {"Ficus benjamina var. nuda", "Ficus", "benjamina", "nuda", "(Auth.) Other", "variety"}},
        // A marker further on: the species' own authorship before it is dropped.
        ParseCase{"Ficus benjamina Auth. var. nuda (Auth.) Other",
                  {"Ficus benjamina var. nuda", "Ficus", "benjamina", "nuda", "(Auth.) Other", "variety"}},
        ParseCase{"Panthera tigris sondaica",
                  {"Panthera tigris sondaica", "Panthera", "tigris", "sondaica", "", "subspecies"}},
        ParseCase{"Panthera tigris ssp. sondaica Temminck, 1844",
                  {"Panthera tigris subsp. sondaica", "Panthera", "tigris", "sondaica", "Temminck, 1844",
                   "subspecies"}},
        ParseCase{"Rosa canina forma alba", {"Rosa canina f. alba", "Rosa", "canina", "alba", "", "form"}},
        ParseCase{"Rosa canina f. alba L.", {"Rosa canina f. alba", "Rosa", "canina", "alba", "L.", "form"}},
        ParseCase{"Rosa canina subvar. alba", {"Rosa canina subvar. alba", "Rosa", "canina", "alba", "", "subvariety"}},
        // "ex" and "in" belong to the authorship, never to the name.
        ParseCase{"Ficus elastica ex Auth.", {"Ficus elastica", "Ficus", "elastica", "", "ex Auth.", "species"}},
        ParseCase{"Ficus elastica Roxb. ex Hornem.",
                  {"Ficus elastica", "Ficus", "elastica", "", "Roxb. ex Hornem.", "species"}},
        ParseCase{"Ficus elastica in Auth.", {"Ficus elastica", "Ficus", "elastica", "", "in Auth.", "species"}},
        ParseCase{"Nepenthes (Auth.) Other", {"Nepenthes", "Nepenthes", "", "", "(Auth.) Other", "genus"}},
        ParseCase{"Rafflesia arnoldii R.Br., 1821",
                  {"Rafflesia arnoldii", "Rafflesia", "arnoldii", "", "R.Br., 1821", "species"}},
        // Hybrids: a free-standing sign is dropped, a joined one stays.
        ParseCase{"Mangifera × odorata Auth.", {"Mangifera odorata", "Mangifera", "odorata", "", "Auth.", "species"}},
        ParseCase{"Mangifera ×odorata", {"Mangifera ×odorata", "Mangifera", "×odorata", "", "", "species"}},
        // A marker with nothing after it is authorship.
        ParseCase{"Ficus benjamina subsp.", {"Ficus benjamina", "Ficus", "benjamina", "", "subsp.", "species"}},
        ParseCase{"Ficus Auth.", {"Ficus", "Ficus", "", "", "Auth.", "genus"}},
        ParseCase{"Ficus", {"Ficus", "Ficus", "", "", "", "genus"}},
        // Blanks of any kind and length separate tokens; none survive at the ends.
        ParseCase{"  Ficus \t benjamina\u00a0 L.  \n", {"Ficus benjamina", "Ficus", "benjamina", "", "L.", "species"}},
        // Not a capitalised name: returned whole, trimmed, with no rank.
        ParseCase{"  ficus benjamina L. ", {"ficus benjamina L.", "", "", "", "", ""}},
        ParseCase{"3 ficus", {"3 ficus", "", "", "", "", ""}},
        ParseCase{"×Mangifera odorata", {"×Mangifera odorata", "", "", "", "", ""}},
        ParseCase{"", {"", "", "", "", "", ""}},
        ParseCase{" \t ", {"", "", "", "", "", ""}},
        // Accented and non-Latin capitals and lower-case letters count.
        ParseCase{"Émilia sónchifolia", {"Émilia sónchifolia", "Émilia", "sónchifolia", "", "", "species"}}));

// The names checklists write, each with its six parts; its canonical name
// parses again into the same name, as the import stores it.
TEST(ScientificNameParse, ChecklistNames) {
    for (const auto& c : test::kChecklistNames) {
        const ParsedName want{c.canonical, c.genus, c.specific_epithet, c.infraspecific_epithet, c.authorship, c.rank};
        const ParsedName got = scientific_name_parse(c.input);
        EXPECT_EQ(got, want) << c.input;
        EXPECT_EQ(scientific_name_parse(got.canonical).canonical, got.canonical) << c.input;
    }
}

// What the parser read before it knew these forms it reads so still for
// the names already stored.
TEST(ScientificNameParse, StoredRulesKeepTheFirstAnswers) {
    struct Case {
        const char* input;
        ParsedName want;
    };
    const Case cases[] = {
        {"Aedes (Stegomyia) aegypti (Linnaeus, 1762)",
         {"Aedes", "Aedes", "", "", "(Stegomyia) aegypti (Linnaeus, 1762)", "genus"}},
        {"Tremoctopus violaceus delle Chiaje, 1830",
         {"Tremoctopus violaceus delle", "Tremoctopus", "violaceus", "delle", "Chiaje, 1830", "subspecies"}},
        {"Neopetrosia de Laubenfels", {"Neopetrosia de", "Neopetrosia", "de", "", "Laubenfels", "species"}},
        {"Ficus benjamina var nuda", {"Ficus benjamina var", "Ficus", "benjamina", "var", "nuda", "subspecies"}},
        {"Quercus robur fo. fastigiata", {"Quercus robur", "Quercus", "robur", "", "fo. fastigiata", "species"}},
        {"X Cupressocyparis leylandii", {"X", "X", "", "", "Cupressocyparis leylandii", "genus"}},
        {"× Triticosecale", {"× Triticosecale", "", "", "", "", ""}},
        {"Salix x capreola", {"Salix x capreola", "Salix", "x", "capreola", "", "subspecies"}},
        {"Candidatus Phytoplasma mali", {"Candidatus", "Candidatus", "", "", "Phytoplasma mali", "genus"}},
        {"Ficus sect. Galoglychia", {"Ficus", "Ficus", "", "", "sect. Galoglychia", "genus"}},
        {"Mycena chlorophos(Berk.)", {"Mycena", "Mycena", "", "", "chlorophos(Berk.)", "genus"}},
        {"Salix repens var. β fusca", {"Salix repens var. β", "Salix", "repens", "β", "fusca", "variety"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scientific_name_parse(c.input, NameRules::stored), c.want) << c.input;
    // Names of the forms both read answer alike.
    for (const char* same : {"Ficus benjamina Auth. var. nuda (Auth.) Other", "Panthera tigris ssp. sondaica",
                             "Mangifera × odorata Auth.", "×Mangifera odorata", "Nepenthes (Auth.) Other"})
        EXPECT_EQ(scientific_name_parse(same, NameRules::stored), scientific_name_parse(same)) << same;
}

// Where the new forms must not be read into a name that is not of them.
TEST(ScientificNameParse, NewFormsOnlyWhereTheyFit) {
    struct Case {
        const char* input;
        ParsedName want;
    };
    const Case cases[] = {
        // A particle with no capitalised word after it is an epithet.
        {"Aus bus la", {"Aus bus la", "Aus", "bus", "la", "", "subspecies"}},
        {"Aus de", {"Aus de", "Aus", "de", "", "", "species"}},
        {"Aus bus van der Hoeven", {"Aus bus", "Aus", "bus", "", "van der Hoeven", "species"}},
        // A parenthesised word before no epithet is the genus' authorship,
        // unless it stands alone or with a zoological author and year.
        {"Ficus (Blume) Miq.", {"Ficus", "Ficus", "", "", "(Blume) Miq.", "genus"}},
        {"Aus (B.) cus", {"Aus cus", "Aus", "cus", "", "", "species"}},
        {"Aus (B.)", {"Aus", "Aus", "", "", "(B.)", "genus"}},
        // A marker with nothing after it, or with no epithet, is authorship.
        {"Aus bus var", {"Aus bus", "Aus", "bus", "", "var", "species"}},
        {"Aus bus f. Smith", {"Aus bus", "Aus", "bus", "", "f. Smith", "species"}},
        {"Aus bus subf. cus", {"Aus bus subf. cus", "Aus", "bus", "cus", "", "form"}},
        {"Aus bus nothof. cus", {"Aus bus f. cus", "Aus", "bus", "cus", "", "form"}},
        {"Aus bus st. cus", {"Aus bus st. cus", "Aus", "bus", "cus", "", "form"}},
        // A label without an epithet after it stays the epithet.
        {"Aus bus var. β", {"Aus bus var. β", "Aus", "bus", "β", "", "variety"}},
        // A rank word without a capitalised name after it is authorship.
        {"Ficus sect.", {"Ficus", "Ficus", "", "", "sect.", "genus"}},
        {"Ficus sect. nova", {"Ficus", "Ficus", "", "", "sect. nova", "genus"}},
        {"Aus sect Bus", {"Aus sect. Bus", "Aus", "", "", "", "section"}},
        // A sign or a "Candidatus" before no capitalised word.
        {"x aus", {"x aus", "", "", "", "", ""}},
        {"Candidatus", {"Candidatus", "Candidatus", "", "", "", "genus"}},
        {"Aus x", {"Aus x", "Aus", "x", "", "", "species"}},
        // A genus against a parenthesis.
        {"Aedes(Stegomyia) aegypti", {"Aedes aegypti", "Aedes", "aegypti", "", "", "species"}},
        {"Aus bus L.(1753)", {"Aus bus", "Aus", "bus", "", "L.(1753)", "species"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scientific_name_parse(c.input), c.want) << c.input;
}

// No text makes the parser fail or lose the six fields' shape.
TEST(ScientificNameParse, AnyTextParses) {
    const std::string long_name = "Ficus " + std::string(10000, 'a');
    std::string controls = "Ficus\x01 benjamina\x07\x1b L.\x7f";
    const std::string texts[] = {
        "",
        "()",
        "(",
        ")",
        "×",
        "× ×",
        "x",
        "X",
        "X X",
        "( )",
        "..",
        ",",
        "×(",
        "Aus (",
        "Aus ()",
        "Aus (Bus",
        "Aus bus (",
        "Aus bus var. ",
        "Aus sect. (",
        "Candidatus ×",
        "de",
        "Aus de la",
        "\xff\xfe",
        "Aus \xce",
        "β",
        "Aus β",
        "Aus bus β",
        long_name,
        std::string(10000, '('),
        controls,
    };
    for (const auto& t : texts) {
        const ParsedName p = scientific_name_parse(t);
        const ParsedName again = scientific_name_parse(p.canonical);
        EXPECT_LE(p.canonical.size(), t.size() + 4) << t.substr(0, 40);
        EXPECT_EQ(again.canonical, p.canonical) << t.substr(0, 40);
    }
    EXPECT_EQ(scientific_name_parse(long_name).specific_epithet.size(), 10000u);
    EXPECT_EQ(scientific_name_parse(controls).genus, "Ficus\x01");
}

TEST(EpithetLike, LowerCaseLettersAndHyphensOnly) {
    struct Case {
        const char* token;
        bool want;
    };
    const Case cases[] = {
        {"benjamina", true}, {"sondaica-minor", true}, {"×odorata", true}, {"××odorata", true},
        {"-", true},         {"ünter", true},          {"Benjamina", false}, {"nuda2", false},
        {"var.", false},     {"×", false},             {"", false},          {"o'neilli", false},
    };
    for (const auto& c : cases) EXPECT_EQ(epithet_like(c.token), c.want) << c.token;
}

TEST(RankMarkerFind, ExactTokensOnly) {
    EXPECT_EQ(rank_marker_find("ssp.")->rank, "subspecies");
    EXPECT_EQ(rank_marker_find("forma")->rank, "form");
    EXPECT_EQ(rank_marker_find("subvar.")->rank, "subvariety");
    EXPECT_FALSE(rank_marker_find("Var."));
    EXPECT_FALSE(rank_marker_find("sp."));
    EXPECT_FALSE(rank_marker_find("sect."));
    // Further markers, each stored at one of the model's ranks.
    EXPECT_EQ(rank_marker_find("var")->rank, "variety");
    EXPECT_EQ(rank_marker_find("fo.")->rank, "form");
    EXPECT_EQ(rank_marker_find("nothosubsp.")->rank, "subspecies");
    EXPECT_EQ(rank_marker_find("convar.")->written, "convar.");
    EXPECT_EQ(rank_marker_find("ab.")->rank, "form");
}

TEST(Slugify, AsciiPiecesJoinedByOneUnderscore) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"Ficus benjamina (var. A)", "ficus_benjamina_var_a"},
        {"Cempaka Putih", "cempaka_putih"},
        {"Hélène", "h_l_ne"},
        {"--!?.", ""},
        {"__a__b__", "a_b"},
        {"Ficus\xff" "benjamina", "ficus_benjamina"},  // a broken byte is one separator
        {std::string(150, 'A'), std::string(100, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(slugify(c.text), c.want) << c.text;
    // A cut may leave the separator at the end.
    EXPECT_EQ(slugify(std::string(99, 'a') + " bb"), std::string(99, 'a') + "_");
}

// Informal names keep their whole text so that distinct ones stay distinct;
// real authorships after a genus still come off.
TEST(ScientificNameKey, KeepsInformalNamesWhole) {
    struct Case {
        const char* text;
        const char* name;
        const char* authorship;
        bool informal;
    };
    const std::vector<Case> cases = {
        {"Ficus sp. 1", "Ficus sp. 1", "", true},
        {"Ficus  sp.   2", "Ficus sp. 2", "", true},
        {"Ficus sp1", "Ficus sp1", "", true},
        {"Ficus sp.", "Ficus sp.", "", true},
        {"Novus species0", "Novus species0", "", true},
        {"Ficus cf. benjamina", "Ficus cf. benjamina", "", true},
        {"Ficus 12", "Ficus 12", "", true},
        {"Ficus benjamina L.", "Ficus benjamina", "L.", false},
        {"Ficus L.", "Ficus", "L.", false},
        {"Ficus (Blume) Miq.", "Ficus", "(Blume) Miq.", false},
        {"Ficus auct. non L.", "Ficus", "auct. non L.", false},
        {"Ficus d'Urv.", "Ficus", "d'Urv.", false},
        {"Ficus", "Ficus", "", false},
        {"kantong semar", "kantong semar", "", false},
    };
    for (const auto& c : cases) {
        NameKey k = scientific_name_key(c.text);
        EXPECT_EQ(k.name, c.name) << c.text;
        EXPECT_EQ(k.authorship, c.authorship) << c.text;
        EXPECT_EQ(k.informal, c.informal) << c.text;
    }
}

TEST(NameCompareKey, SpacingDotsAndCaseDoNotCount) {
    EXPECT_EQ(name_compare_key("  Ficus   benjamina  L. f. "), "ficus benjamina l.f.");
    EXPECT_EQ(name_compare_key("Ficus benjamina L.f."), name_compare_key("ficus\tbenjamina L. f."));
    EXPECT_EQ(name_compare_key("ÉMILIA"), "émilia");
    EXPECT_EQ(name_compare_key(""), "");
}

TEST(ParsedName, JsonKeysInDeclaredOrder) {
    nlohmann::ordered_json j = scientific_name_parse("Ficus benjamina L.");
    EXPECT_EQ(j.dump(),
              R"({"canonical":"Ficus benjamina","genus":"Ficus","specificEpithet":"benjamina",)"
              R"("infraspecificEpithet":"","authorship":"L.","rank":"species"})");
}

}  // namespace
}  // namespace tk
