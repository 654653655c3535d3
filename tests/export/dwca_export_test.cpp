/*
 * Runs the dwca export on a prepared project and checks the resulting ZIP from several sides: its
 * raw central directory, the exact text of its members, the returned summary, an import into a
 * fresh project, and a Python reader. The fixture fills a project, pins the time zone and the
 * export clock, and writes two media files; a test then changes the database or the options, calls
 * run, and reads the archive at zip_path back through member or member_names. Helpers build the
 * expected descriptor and metadata text, so several tests share one spelling of it. Two plain
 * tests skip the fixture and call the naming and text functions directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "export/dwca_export.h"
#include "export/export_dispatch.h"
#include "export/export_time.h"
#include "import/dwca_import.h"
#include "import/zip_archive.h"
#include "support/export_fixture.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace tk {
namespace {

using testing::TestProject;

// One entry of a ZIP's central directory, read from the raw bytes so the
// test sees exactly what a reader of the archive sees.
struct ZipEntry {
    std::string name;
    // The high byte names the host system and the low byte a version; the tests look at the high
    // byte alone.
    uint16_t made_by = 0;
    // Bit 11 (0x800) says that the name is encoded in UTF-8.
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dos_time = 0;
    // DOS packs a date as (year - 1980) << 9 | month << 5 | day, so the year bits are zero for
    // 1980.
    uint16_t dos_date = 0;
    // For an entry made on Unix, the upper 16 bits hold the file mode, type bits included.
    uint32_t external = 0;
};

// Reads a little-endian number by starting at its highest byte and shifting down to the lowest:
// the bytes 50 4b 01 02 give 0x02014b50. At most four bytes fit in the result. at() throws past
// the end, so a truncated archive fails the test instead of reading stray memory.
uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<size_t>(i)));
    return v;
}

// Finds the end record, takes the entry count and directory offset from it, then walks the
// directory headers. A file without an end record gives an empty list, and a header with the wrong
// signature ends the walk early, so callers notice through the number or names of the entries.
std::vector<ZipEntry> zip_entries(const std::filesystem::path& file) {
    const std::string b = testing::read_file(file);
    std::vector<ZipEntry> out;
    // Searched from the back because the end record closes the archive, while the same four bytes
    // could also turn up earlier inside member data.
    const size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) return out;
    // Within the end record, the total number of entries is at offset 10 and the start of the
    // central directory at offset 16.
    const uint32_t count = le(b, eocd + 10, 2);
    size_t at = le(b, eocd + 16, 4);
    for (uint32_t i = 0; i < count; ++i) {
        if (le(b, at, 4) != 0x02014b50) break;
        ZipEntry e;
        e.made_by = static_cast<uint16_t>(le(b, at + 4, 2));
        e.flags = static_cast<uint16_t>(le(b, at + 8, 2));
        e.method = static_cast<uint16_t>(le(b, at + 10, 2));
        e.dos_time = static_cast<uint16_t>(le(b, at + 12, 2));
        e.dos_date = static_cast<uint16_t>(le(b, at + 14, 2));
        const uint32_t name_len = le(b, at + 28, 2), extra_len = le(b, at + 30, 2), comment_len = le(b, at + 32, 2);
        e.external = le(b, at + 38, 4);
        e.name = b.substr(at + 46, name_len);
        out.push_back(e);
        // A header is 46 fixed bytes followed by the name, the extra field and the comment, each
        // of its own length. For taxon.txt with no extra field or comment, the next header starts
        // 46 + 9 = 55 bytes further on.
        at += 46 + name_len + extra_len + comment_len;
    }
    return out;
}

// Names come in central directory order and are not sorted, so comparing them with a list also
// checks the order of the members.
std::vector<std::string> member_names(const std::filesystem::path& file) {
    std::vector<std::string> names;
    for (const auto& e : zip_entries(file)) names.push_back(e.name);
    return names;
}

class DwcaExport : public ::testing::Test {
protected:
    void SetUp() override {
        testing::export_fixture_fill(p);
        // POSIX counts the offset westward, so -7 here means seven hours ahead of UTC. The zone
        // has to differ from UTC for the metadata test to tell local time from UTC.
        setenv("TZ", "<+07>-7", 1);
        // Makes the C library pick up the changed TZ variable.
        tzset();
        using namespace std::chrono;
        // 03:20:30 UTC is 10:20:30 in the zone set above, which is where the 20261215102030 in the
        // expected packageId comes from.
        export_clock_fix(sys_days{year{2026} / 12 / 15} + hours{3} + minutes{20} + seconds{30});
        // The bytes are plain markers, not real media; the tests only compare them with what the
        // archive holds.
        media_file("img/raff.jpg", "JPEGDATA-raff");
        media_file("aud/suara.wav", "RIFF-suara");
    }
    // The environment belongs to the whole process, so a TZ left behind would reach later tests in
    // the same binary.
    void TearDown() override {
        export_clock_fix(std::nullopt);
        unsetenv("TZ");
        tzset();
    }

    void media_file(const std::string& rel, const std::string& bytes) {
        testing::write_file(p.dir().path() / "media" / rel, bytes);
    }

    // Takes the options by value, so forcing the format and filling in the destination leaves the
    // caller's copy alone. A destination that is already set is kept, which the test with a
    // missing folder depends on.
    Result<OrderedJson> run(ExportOptions o) {
        o.format = "dwca";
        if (o.dest.empty()) o.dest = zip_path().string();
        return export_execute(p.project(), o, job);
    }
    std::filesystem::path zip_path() const { return out.path() / "arsip.zip"; }
    // Opens the archive again on each call, so it sees the latest export, and it looks at zip_path
    // even if a test exported elsewhere. A failure is recorded without ending the test and gives
    // an empty string, so the caller's own comparison still runs.
    std::string member(const std::string& name) {
        auto z = ZipArchive::open(zip_path().string());
        EXPECT_TRUE(z) << z.error().text();
        if (!z) return {};
        auto text = z->read(name);
        EXPECT_TRUE(text) << text.error().text();
        return text ? *text : std::string();
    }

    TestProject p;
    testing::TempDir out;
    // Shared by all runs within one test, so a test that sets the cancel flag must clear it before
    // it exports again. GoogleTest builds a new fixture object for each test, so nothing carries
    // over between tests.
    JobCtx job = job_ctx_new("Ekspor DWCA", 1, std::make_shared<SilentJobSink>());
};

// Column 0 is declared twice, as the row id and as the taxonID term, so the fields are numbered
// from 0. The separators are a literal backslash and letter in the XML, not real control
// characters, and the empty fieldsEnclosedBy makes quotation marks ordinary data.
constexpr const char* kCore =
    "  <core encoding=\"UTF-8\" fieldsTerminatedBy=\"\\t\" linesTerminatedBy=\"\\n\" fieldsEnclosedBy=\"\" "
    "ignoreHeaderLines=\"1\" rowType=\"http://rs.tdwg.org/dwc/terms/Taxon\">\n"
    "    <files><location>taxon.txt</location></files>\n"
    "    <id index=\"0\"/>\n"
    "    <field index=\"0\" term=\"http://rs.tdwg.org/dwc/terms/taxonID\"/>\n"
    "    <field index=\"1\" term=\"http://rs.tdwg.org/dwc/terms/parentNameUsageID\"/>\n"
    "    <field index=\"2\" term=\"http://rs.tdwg.org/dwc/terms/acceptedNameUsageID\"/>\n"
    "    <field index=\"3\" term=\"http://rs.tdwg.org/dwc/terms/scientificName\"/>\n"
    "    <field index=\"4\" term=\"http://rs.tdwg.org/dwc/terms/scientificNameAuthorship\"/>\n"
    "    <field index=\"5\" term=\"http://rs.tdwg.org/dwc/terms/taxonRank\"/>\n"
    "    <field index=\"6\" term=\"http://rs.tdwg.org/dwc/terms/taxonomicStatus\"/>\n"
    "    <field index=\"7\" term=\"http://rs.tdwg.org/dwc/terms/kingdom\"/>\n"
    "    <field index=\"8\" term=\"http://rs.tdwg.org/dwc/terms/phylum\"/>\n"
    "    <field index=\"9\" term=\"http://rs.tdwg.org/dwc/terms/class\"/>\n"
    "    <field index=\"10\" term=\"http://rs.tdwg.org/dwc/terms/order\"/>\n"
    "    <field index=\"11\" term=\"http://rs.tdwg.org/dwc/terms/family\"/>\n"
    "    <field index=\"12\" term=\"http://rs.tdwg.org/dwc/terms/genus\"/>\n"
    "    <field index=\"13\" term=\"http://rs.tdwg.org/dwc/terms/specificEpithet\"/>\n"
    "    <field index=\"14\" term=\"http://rs.tdwg.org/dwc/terms/infraspecificEpithet\"/>\n"
    "    <field index=\"15\" term=\"http://rs.tdwg.org/dwc/terms/taxonRemarks\"/>\n"
    "    <field index=\"16\" term=\"http://purl.org/dc/terms/references\"/>\n"
    "  </core>\n";

// Builds the expected descriptor block of one extension file. terms must be in column order and
// must leave out the leading taxon id, which is declared as coreid and not as a field.
std::string extension(const char* file, const char* row_type, std::vector<std::string> terms) {
    std::string out = fmt::format(
        "  <extension encoding=\"UTF-8\" fieldsTerminatedBy=\"\\t\" linesTerminatedBy=\"\\n\" fieldsEnclosedBy=\"\" "
        "ignoreHeaderLines=\"1\" rowType=\"{}\">\n"
        "    <files><location>{}</location></files>\n"
        "    <coreid index=\"0\"/>\n",
        row_type, file);
    for (size_t i = 0; i < terms.size(); ++i) {
        // Column 0 is the coreid, so terms[0] is column 1: vernacularName gets index 1 and
        // language index 2.
        out += fmt::format("    <field index=\"{}\" term=\"{}\"/>\n", i + 1, terms[i]);
    }
    return out + "  </extension>\n";
}

const std::string kDwc = "http://rs.tdwg.org/dwc/terms/";
const std::string kDc = "http://purl.org/dc/terms/";

// The descriptor expected when every file has rows. The blocks follow the order in which the files
// stand in the archive; since the text is compared whole, a new column or file in the export has
// to be added here too.
std::string full_meta() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<archive xmlns=\"http://rs.tdwg.org/dwc/text/\" metadata=\"eml.xml\">\n") +
           kCore +
           extension("vernacularname.txt", "http://rs.gbif.org/terms/1.0/VernacularName",
                     {kDwc + "vernacularName", kDc + "language", kDwc + "locality", kDc + "source"}) +
           extension("description.txt", "http://rs.gbif.org/terms/1.0/Description",
                     {kDc + "description", kDc + "type", kDc + "language", kDc + "creator", kDc + "license"}) +
           extension("multimedia.txt", "http://rs.gbif.org/terms/1.0/Multimedia",
                     {kDc + "type", kDc + "format", kDc + "identifier", kDc + "title", kDc + "description",
                      kDc + "creator", kDc + "license", kDc + "rightsHolder", kDc + "source"}) +
           extension("reference.txt", "http://rs.gbif.org/terms/1.0/Reference",
                     {kDc + "bibliographicCitation", kDc + "identifier", kDc + "date"}) +
           extension("distribution.txt", "http://rs.gbif.org/terms/1.0/Distribution",
                     {kDwc + "locality", kDwc + "countryCode", "http://iucn.org/terms/threatStatus"}) +
           extension("occurrence.txt", "http://rs.tdwg.org/dwc/terms/Occurrence",
                     {kDwc + "occurrenceID", kDwc + "basisOfRecord", kDwc + "eventDate", kDwc + "locality",
                      kDwc + "stateProvince", kDwc + "countryCode", kDwc + "decimalLatitude",
                      kDwc + "decimalLongitude", kDwc + "recordedBy", kDwc + "catalogNumber",
                      kDwc + "occurrenceRemarks", kDwc + "scientificName"}) +
           "</archive>\n";
}

// Builds the expected eml.xml. The arguments go in as they are, so callers pass text that is
// already XML-escaped. lang is the two-letter code on the root and the title, language the
// three-letter code in its own element, and party is repeated for creator, metadata provider and
// contact. The package id and publication date hold the pinned clock's local time.
std::string eml(const std::string& lang, const std::string& party, const std::string& language,
                const std::string& abstract, const std::string& rights) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<eml:eml xmlns:eml=\"eml://ecoinformatics.org/eml-2.1.1\" xmlns:dc=\"http://purl.org/dc/terms/\"\n"
           "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
           "  xsi:schemaLocation=\"eml://ecoinformatics.org/eml-2.1.1 "
           "http://rs.gbif.org/schema/eml-gbif-profile/1.1/eml.xsd\"\n"
           "  packageId=\"tanakora-20261215102030\" system=\"http://gbif.org\" scope=\"system\" xml:lang=\"" +
           lang +
           "\">\n"
           "  <dataset>\n"
           "    <title xml:lang=\"" +
           lang +
           "\">Flora Uji</title>\n"
           "    <creator>" +
           party +
           "</creator>\n"
           "    <metadataProvider>" +
           party +
           "</metadataProvider>\n"
           "    <pubDate>2026-12-15</pubDate>\n"
           "    <language>" +
           language +
           "</language>\n"
           "    <abstract><para>" +
           abstract +
           "</para></abstract>\n"
           "    <intellectualRights><para>" +
           rights +
           "</para></intellectualRights>\n"
           "    <contact>" +
           party +
           "</contact>\n"
           "  </dataset>\n"
           "</eml:eml>\n";
}

// With only --noout, the tool parses the file and reports well-formedness through its exit code;
// it does not validate against the schema that eml.xml names.
bool xmllint_ok(const std::filesystem::path& file) {
    auto r = testing::run_process("/usr/bin/xmllint", {"--noout", file.string()}, "");
    return r.exit_code == 0;
}

TEST_F(DwcaExport, TheFixtureGivesTheExpectedFilesAndMetadata) {
    // The options leave the author unset, so the name in eml.xml has to come from this project
    // setting.
    p.exec("INSERT INTO setting(key, value) VALUES ('project.author', 'Ani Sri Rahayu')");
    ExportOptions o;
    o.publisher = "Kebun \"Raya\" & co";
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    // The genus, the species and the form needing review; not the excluded
    // species nor the one in the trash.
    EXPECT_EQ(json_dump(*r), fmt::format(R"({{"count":3,"descriptions":2,"multimedia":2,"occurrences":2,)"
                                         R"("path":"{}","taxa":4,"vernacular":3}})",
                                         zip_path().string()));
    // Media come first, then the text files with the core at their head, and the two metadata
    // files last.
    EXPECT_EQ(member_names(zip_path()),
              (std::vector<std::string>{"media/raff.jpg", "media/suara.wav", "taxon.txt", "vernacularname.txt",
                                        "description.txt", "multimedia.txt", "reference.txt", "distribution.txt",
                                        "occurrence.txt", "meta.xml", "eml.xml"}));
    EXPECT_EQ(member("media/raff.jpg"), "JPEGDATA-raff");
    EXPECT_EQ(member("media/suara.wav"), "RIFF-suara");
    EXPECT_EQ(member("meta.xml"), full_meta());
    // The last word of the author becomes the surname and the words before it the given name. The
    // publisher is added as the organization, with its quotes and ampersand escaped.
    const std::string party =
        "<individualName><givenName>Ani Sri</givenName><surName>Rahayu</surName></individualName>"
        "<organizationName>Kebun &quot;Raya&quot; &amp; co</organizationName>";
    EXPECT_EQ(member("eml.xml"), eml("id", party, "ind", "Daftar periksa (checklist) takson: Flora Uji", "CC-BY 4.0"));

    // A synonym is a core row of its own directly after its accepted taxon: syn-4 has no parent
    // and points to 2 through acceptedNameUsageID. Markup characters and quotes in the remarks
    // stay as they are, because these files are neither XML nor quoted.
    EXPECT_EQ(member("taxon.txt"),
              "taxonID\tparentNameUsageID\tacceptedNameUsageID\tscientificName\tscientificNameAuthorship\ttaxonRank\t"
              "taxonomicStatus\tkingdom\tphylum\tclass\torder\tfamily\tgenus\tspecificEpithet\tinfraspecificEpithet\t"
              "taxonRemarks\treferences\n"
              "1\t\t\tRafflesia R.Br.\tR.Br.\tgenus\taccepted\tPlantae\t\t\t\tRafflesiaceae\tRafflesia\t\t\t\t\n"
              "2\t1\t\tRafflesia arnoldii R.Br.\tR.Br.\tspecies\taccepted\tPlantae\t\t\t\tRafflesiaceae\tRafflesia\t"
              "arnoldii\t\tBunga <terbesar> & \"harum\"\thttps://powo.science.kew.org/taxon/urn:1\n"
              "syn-4\t\t2\tRafflesia titan Jack\tJack\tspecies\tsynonym\tPlantae\t\t\t\tRafflesiaceae\tRafflesia\t"
              "titan\t\t\t\n"
              "4\t1\t\tRafflesia patma f. alba\t\tform\taccepted\t\t\t\t\t\t\t\talba\t\t\n");
    EXPECT_EQ(member("vernacularname.txt"),
              "taxonID\tvernacularName\tlanguage\tlocality\tsource\n"
              "2\tPadma raksasa\tid\tJawa\tKBBI\n"
              "2\tBunga bangkai\tid\t\t\n"
              "2\tKerubut\tid\tBengkulu\t\n");
    // A single paragraph is written bare, while two paragraphs keep their p tags, since the record
    // must stay on one line and the break would otherwise be lost.
    EXPECT_EQ(member("description.txt"),
              "taxonID\tdescription\ttype\tlanguage\tcreator\tlicense\n"
              "2\tBunga besar, merah\tdescription\tid\tAni\tCC-BY 4.0\n"
              "2\t<p>Hutan \"primer\"</p><p>Sumatra</p>\thabitat\tid\tAni\tCC-BY 4.0\n");
    // The identifier is the member's path inside the archive, not the path stored in the project:
    // img/raff.jpg becomes media/raff.jpg.
    EXPECT_EQ(member("multimedia.txt"),
              "taxonID\ttype\tformat\tidentifier\ttitle\tdescription\tcreator\tlicense\trightsHolder\tsource\n"
              "2\tStillImage\timage/jpeg\tmedia/raff.jpg\tBunga mekar\t\tBudi\tCC-BY\tLIPI\t\n"
              "2\tSound\taudio/wav\tmedia/suara.wav\tSuara kumbang\t\tCitra\t\t\t\n");
    EXPECT_EQ(member("reference.txt"),
              "taxonID\tbibliographicCitation\tidentifier\tdate\n"
              "2\tMeijer 1997\tdoi:10.1/x\t1997\n");
    EXPECT_EQ(member("distribution.txt"),
              "taxonID\tlocality\tcountryCode\tthreatStatus\n"
              "2\tGlobal\t\tEN\n");
    // Missing coordinates stay empty instead of turning into 0, which would be a real place, and a
    // whole number is written without decimals, as in 106.
    EXPECT_EQ(member("occurrence.txt"),
              "taxonID\toccurrenceID\tbasisOfRecord\teventDate\tlocality\tstateProvince\tcountryCode\t"
              "decimalLatitude\tdecimalLongitude\trecordedBy\tcatalogNumber\toccurrenceRemarks\tscientificName\n"
              "2\ttk:occ:1\tPreservedSpecimen\t2020-01-02\tBukit Kaba\tBengkulu\tID\t-6.2\t106\tBudi\tBO-1\t\t"
              "Rafflesia arnoldii\n"
              "2\ttk:occ:2\tHumanObservation\t\t\t\tID\t\t\t\t\t\tRafflesia arnoldii\n");

    // Both metadata files are well-formed XML.
    testing::TempDir xml;
    // xmllint is given a path, so the members are written out to a folder first.
    testing::write_file(xml / "meta.xml", member("meta.xml"));
    testing::write_file(xml / "eml.xml", member("eml.xml"));
    EXPECT_TRUE(xmllint_ok(xml / "meta.xml"));
    EXPECT_TRUE(xmllint_ok(xml / "eml.xml"));
}

TEST_F(DwcaExport, EveryMemberIsDeflatedWithTheFixedDateAndMode) {
    // Gives one item a name outside ASCII, so that one archive holds both kinds of name and the
    // UTF-8 flag can be checked each way.
    p.exec("UPDATE media SET file_path = 'img/bunga-é.jpg' WHERE id = 1");
    media_file("img/bunga-é.jpg", std::string(5000, 'x'));
    ASSERT_TRUE(run({}));
    const auto entries = zip_entries(zip_path());
    // Two media, seven text files and two metadata files. An assertion, because the loop below
    // would pass without checking anything on an empty list.
    ASSERT_EQ(entries.size(), 11u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.method, 8) << e.name;                   // deflate
        EXPECT_EQ(e.dos_time, 0) << e.name;                 // 00:00
        // Month 1 shifted by five bits plus day 1 gives 33, with the year bits zero for 1980. A
        // constant date keeps the time of the export out of the member headers.
        EXPECT_EQ(e.dos_date, (1 << 5) | 1) << e.name;      // 1980-01-01
        EXPECT_EQ(e.made_by >> 8, 3) << e.name;             // Unix
        EXPECT_EQ(e.external >> 16, 0100644u) << e.name;    // regular file, rw-r--r--
        // The flag must be set for the accented name and clear for the plain ASCII ones, so the
        // comparison works in both directions.
        EXPECT_EQ((e.flags & 0x800) != 0, e.name == "media/bunga-é.jpg") << e.name;
    }
    EXPECT_EQ(member("media/bunga-é.jpg"), std::string(5000, 'x'));
}

TEST_F(DwcaExport, TwoMediaWithOneFileNameGetDistinctMembers) {
    // Same file name in two folders, and the first item used twice.
    p.exec(R"SQL(
INSERT INTO media(id, file_path, media_type, mime, caption, excluded) VALUES
  (4, 'lain/raff.jpg', 'image', 'image/jpeg', 'Kedua', 0);
INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, sort_order) VALUES
  (4, 2, NULL, 0, 2), (1, 2, 1, 0, 0);
)SQL");
    media_file("lain/raff.jpg", "JPEG-lain");
    ExportOptions o;
    o.query.ids = std::vector<int64_t>{2};
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(member_names(zip_path()),
              (std::vector<std::string>{"media/raff.jpg", "media/raff_2.jpg", "media/suara.wav", "taxon.txt",
                                        "vernacularname.txt", "description.txt", "multimedia.txt", "reference.txt",
                                        "distribution.txt", "occurrence.txt", "meta.xml", "eml.xml"}));
    EXPECT_EQ(member("media/raff.jpg"), "JPEGDATA-raff");
    EXPECT_EQ(member("media/raff_2.jpg"), "JPEG-lain");
    const auto lines = testing::split_lines(member("multimedia.txt"));
    // The header plus four uses: two links to item 1, one to item 4 and one to the sound.
    ASSERT_EQ(lines.size(), 5u);
    // Cuts out column 3 by stepping past three TABs and reading up to the next one. In the row for
    // the first picture, the steps pass the taxon id, the type and the format and stop at
    // media/raff.jpg.
    auto identifier = [](const std::string& line) {
        size_t at = 0;
        for (int i = 0; i < 3; ++i) at = line.find('\t', at) + 1;
        return line.substr(at, line.find('\t', at) - at);
    };
    EXPECT_EQ(identifier(lines[1]), "media/raff.jpg");
    EXPECT_EQ(identifier(lines[2]), "media/raff_2.jpg");
    EXPECT_EQ(identifier(lines[3]), "media/raff.jpg");  // the topic's use of item 1
    EXPECT_EQ(identifier(lines[4]), "media/suara.wav");
    // Counts rows, not files: three media members serve four rows.
    EXPECT_EQ((*r)["multimedia"], 4);
}

TEST(DwcaMediaName, TheSuffixGoesBeforeTheExtensionAndSkipsTakenNames) {
    // Kept across all the cases, so their order matters: each call has to add the name it returns,
    // or the second a.jpg would come back unchanged.
    std::unordered_set<std::string> taken;
    // The fourth case finds a.jpg, a_2.jpg and a_3.jpg taken and ends at a_4.jpg. A leading dot
    // does not start an extension, so .hidden gets its suffix at the end, and only the last dot
    // counts in x.tar.gz.
    const std::pair<const char*, const char*> cases[] = {
        {"a.jpg", "a.jpg"},   {"a.jpg", "a_2.jpg"},    {"a_3.jpg", "a_3.jpg"}, {"a.jpg", "a_4.jpg"},
        {"README", "README"}, {"README", "README_2"},  {".hidden", ".hidden"}, {".hidden", ".hidden_2"},
        {"x.tar.gz", "x.tar.gz"}, {"x.tar.gz", "x.tar_2.gz"},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(dwca_media_member_name(in, taken), expected) << in;
}

TEST_F(DwcaExport, AProjectWithBareTaxaGivesTheCoreAlone) {
    ExportOptions o;
    // Taxon 4 has no names, texts, media or occurrences in the fixture, so the extension files
    // would be empty; they must then be absent from the archive and from the descriptor alike.
    o.query.ids = std::vector<int64_t>{4};
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(member_names(zip_path()), (std::vector<std::string>{"taxon.txt", "meta.xml", "eml.xml"}));
    EXPECT_EQ(member("meta.xml"), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                              "<archive xmlns=\"http://rs.tdwg.org/dwc/text/\" "
                                              "metadata=\"eml.xml\">\n") +
                                      kCore + "</archive>\n");
    // Its genus is not exported, so there is no parent link.
    const auto lines = testing::split_lines(member("taxon.txt"));
    ASSERT_EQ(lines.size(), 2u);
    // The id is followed by an empty parent and an empty accepted name. A parent id pointing to a
    // taxon outside the archive would be a broken link for a reader.
    EXPECT_TRUE(lines[1].starts_with("4\t\t\t")) << lines[1];
    EXPECT_EQ(json_dump(*r), fmt::format(R"({{"count":1,"descriptions":0,"multimedia":0,"occurrences":0,)"
                                         R"("path":"{}","taxa":1,"vernacular":0}})",
                                         zip_path().string()));
}

TEST_F(DwcaExport, SelectionKeepsHigherRanksAndAlwaysCarriesOccurrences) {
    ExportOptions o;
    // The genus still has to be exported under this option, as the parent of the species.
    // Switching occurrences off has no effect on this format, whereas switching media off removes
    // both the files and their table.
    o.species_only = true;
    o.include_occurrences = false;
    o.include_media = false;
    o.query.family = "Rafflesiaceae";
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    const auto lines = testing::split_lines(member("taxon.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("1\t\t\tRafflesia R.Br.\tR.Br.\tgenus\t")) << lines[1];
    EXPECT_EQ((*r)["occurrences"], 2);
    EXPECT_EQ((*r)["multimedia"], 0);
    const auto names = member_names(zip_path());
    EXPECT_NE(std::find(names.begin(), names.end(), "occurrence.txt"), names.end());
    for (const auto& n : names) {
        EXPECT_FALSE(n.starts_with("media/")) << n;
        EXPECT_NE(n, "multimedia.txt");
    }
    // The descriptor must not declare a file that the archive lacks.
    EXPECT_EQ(member("meta.xml").find("multimedia.txt"), std::string::npos);
}

TEST_F(DwcaExport, MetadataFollowsTheLanguageAuthorAndSubtitle) {
    // The first five members up to the language element mix input and result: language, author and
    // subtitle go into the options, and the remaining four are what eml.xml must show for them.
    struct Case {
        const char* language;
        const char* author;
        const char* subtitle;
        const char* lang;
        const char* language_element;
        const char* party;
        const char* abstract;
    };
    // The first row checks English and a name of several words. The second checks that an empty
    // language falls back to Indonesian, that a single word gives a surname with no given name,
    // and that a subtitle replaces the standard abstract and is escaped. The third checks that an
    // author of spaces alone counts as none and gives the fallback surname.
    const Case cases[] = {
        {"en", "Ani Sri Rahayu", "", "en", "eng",
         "<individualName><givenName>Ani Sri</givenName><surName>Rahayu</surName></individualName>",
         "Daftar periksa (checklist) takson: Flora Uji"},
        {"", "Rahayu", "Flora <Bengkulu>", "id", "ind", "<individualName><surName>Rahayu</surName></individualName>",
         "Flora &lt;Bengkulu&gt;"},
        {"id", "   ", "", "id", "ind", "<individualName><surName>Tanakora</surName></individualName>",
         "Daftar periksa (checklist) takson: Flora Uji"},
    };
    for (const auto& c : cases) {
        // Each pass exports to the same path, so from the second case on the export also has to
        // replace an existing archive.
        ExportOptions o;
        o.language = c.language;
        o.author = c.author;
        o.subtitle = c.subtitle;
        o.license = "CC0 & lain";
        o.query.ids = std::vector<int64_t>{4};
        auto r = run(o);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(member("eml.xml"), eml(c.lang, c.party, c.language_element, c.abstract, "CC0 &amp; lain"))
            << c.author;
    }
}

TEST(DwcaFileText, ValuesKeepTheirColumnsWhateverTheyHold) {
    // The second term has a slash after its hash sign, and the header cell is what follows the
    // last slash: name.
    DwcaExportFile f{"x.txt", "urn:x", {"http://a/b/id", "http://c/d#e/name"}, {}};
    // TAB, CR and LF each become one space, so the CR LF pair leaves two, and the trailing space
    // is kept. An empty value still gets its TAB, and quotes pass through unchanged.
    f.rows.push_back({"1", "a\tb\r\nc "});
    f.rows.push_back({"2", ""});
    f.rows.push_back({"3", "\"kutip\" di \"tengah\""});
    EXPECT_EQ(dwca_file_text(f), "id\tname\n1\ta b  c \n2\t\n3\t\"kutip\" di \"tengah\"\n");
}

// Listed ids keep their order and their repeats in every file: each
// taxon's rows stand where its place in the list puts them.
TEST_F(DwcaExport, ListedIdsKeepTheirOrderAndRepeatsInEveryFile) {
    // Gives taxon 4 one row each in the vernacular, description and occurrence files, so that its
    // place and its repeat can be seen there. It still has no media.
    p.exec(
        "INSERT INTO alt_name(taxon_id, name, name_type, sort_order) VALUES (4, 'Padma putih', 'vernacular', 0);"
        "INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES (4, 2, '<p>Jawa</p>', 'Jawa');"
        "INSERT INTO occurrence(id, taxon_id, basis_of_record, event_date) VALUES (3, 4, 'HumanObservation', "
        "'2021-05-06')");
    ExportOptions o;
    o.query.ids = std::vector<int64_t>{4, 2, 4};
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    // The first cell of every row.
    auto firsts = [&](const std::string& name) {
        std::vector<std::string> out;
        std::istringstream in(member(name));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line.starts_with("syn-")))
                continue;
            out.push_back(line.substr(0, line.find('\t')));
        }
        return out;
    };
    using Ids = std::vector<std::string>;
    // The synonym travels with its accepted taxon, directly after 2, and does not count as a
    // listed id.
    EXPECT_EQ(firsts("taxon.txt"), (Ids{"4", "2", "syn-4", "4"}));
    EXPECT_EQ(firsts("vernacularname.txt"), (Ids{"4", "2", "2", "2", "4"}));
    EXPECT_EQ(firsts("description.txt"), (Ids{"4", "2", "2", "4"}));
    EXPECT_EQ(firsts("multimedia.txt"), (Ids{"2", "2"}));
    EXPECT_EQ(firsts("occurrence.txt"), (Ids{"4", "2", "2", "4"}));
    // count follows the list, repeats included, while taxa adds the synonym row: 3 + 1 = 4.
    EXPECT_EQ((*r)["count"], 3);
    EXPECT_EQ((*r)["taxa"], 4);
}

TEST_F(DwcaExport, CancelAndFailuresLeaveTheDestinationAsItWas) {
    // Set before the export starts, so the run has to stop without creating the destination.
    job.cancel->store(true);
    auto r = run({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
    EXPECT_FALSE(std::filesystem::exists(zip_path()));
    job.cancel->store(false);

    // Stands in for an earlier export that a failing run must leave untouched.
    testing::write_file(zip_path(), "lama");
    ExportOptions missing;
    // One id exists and one does not; the unknown id has to fail the whole export instead of being
    // dropped from it.
    missing.query.ids = std::vector<int64_t>{2, 999};
    auto gone = run(missing);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "Entitas tidak ditemukan");
    EXPECT_EQ(testing::read_file(zip_path()), "lama");
    // The only entry left is the old file, so neither the cancelled run nor the failed one has
    // left a temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(zip_path().parent_path()), {}), 1);

    ExportOptions nowhere;
    nowhere.dest = (out.path() / "tidak-ada" / "arsip.zip").string();
    auto no_dir = run(nowhere);
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().text(),
              "Gagal menulis " + nowhere.dest + ": berkas atau folder itu tidak ada: No such file or directory");
}

TEST_F(DwcaExport, AnUnreadableMediaFileIsLeftOutButKeepsItsRow) {
    // Removes the file but not its database row, so the export meets a media item whose bytes it
    // cannot read.
    std::filesystem::remove(p.dir().path() / "media" / "aud" / "suara.wav");
    ExportOptions o;
    o.query.ids = std::vector<int64_t>{2};
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    const auto names = member_names(zip_path());
    EXPECT_EQ(std::find(names.begin(), names.end(), "media/suara.wav"), names.end());
    // The row keeps the name the member would have had, and the summary below still counts it, so
    // the record survives even though the archive holds no such file.
    EXPECT_NE(member("multimedia.txt").find("\tmedia/suara.wav\t"), std::string::npos);
    EXPECT_EQ((*r)["multimedia"], 2);
}

// What the archive holds comes back through the archive import: the same
// taxa, their vernacular names and their descriptions.
TEST_F(DwcaExport, TheArchiveImportsBackIntoAFreshProject) {
    ASSERT_TRUE(run({}));
    // Not filled with the fixture data, so the rows compared below must come from the archive.
    TestProject fresh;
    JobCtx import_job = job_ctx_new("Impor DwC-A", 2, std::make_shared<SilentJobSink>());
    auto imported = dwca_import_run(fresh.conn(), zip_path().string(), import_job);
    ASSERT_TRUE(imported) << imported.error().text();
    // Taxa excluded from export stay behind.
    auto names = [](TestProject& t) {
        auto st = t.conn().prepare(
            "SELECT scientific_name || '|' || rank FROM taxon WHERE deleted_at IS NULL AND excluded = 0 ORDER BY 1");
        EXPECT_TRUE(st);
        if (!st) return std::vector<std::string>{};
        auto rows = st->collect([](const db::Stmt& r) { return r.text(0); });
        return rows ? *rows : std::vector<std::string>{};
    };
    EXPECT_EQ(names(fresh), names(p));
    const char* vernacular =
        "SELECT COUNT(*) FROM alt_name a JOIN taxon t ON t.id = a.taxon_id "
        "WHERE t.deleted_at IS NULL AND t.excluded = 0 AND a.name_type IN ('vernacular', 'local')";
    EXPECT_EQ(fresh.count(vernacular), p.count(vernacular));
    // Counts taxa that have some text, not the texts themselves, so the check does not depend on
    // how the import divides descriptions among topics.
    const char* described =
        "SELECT COUNT(DISTINCT x.taxon_id) FROM taxon_topic x JOIN taxon t ON t.id = x.taxon_id "
        "WHERE t.deleted_at IS NULL AND t.excluded = 0 AND x.plain <> ''";
    EXPECT_EQ(fresh.count(described), p.count(described));
}

// The archive as a reader that shares no code with this program sees it
// (python3's zipfile, xml.etree and csv, told nothing but what meta.xml
// says): every row, every link between the files, every term.
TEST_F(DwcaExport, AnIndependentReaderFindsEveryRowLinkAndTerm) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    // A kingdom and a family above the genus, stored with the genus the
    // name once filled in; paragraphs, a list, quotes and a TAB in a content.
    p.exec("INSERT INTO taxon(id, parent_id, rank, scientific_name, kingdom, family, genus) VALUES "
           "(7, NULL, 'kingdom', 'Plantae', 'Plantae', '', 'Plantae'), "
           "(6, 7, 'family', 'Rafflesiaceae', 'Plantae', 'Rafflesiaceae', 'Rafflesiaceae')");
    p.exec("UPDATE taxon SET parent_id = 6 WHERE id = 1");
    p.exec("UPDATE taxon_topic SET html = '<p>Bunga <i>besar</i>.</p><ul><li>merah</li><li>\"jingga\"\ttua</li></ul>' "
           "WHERE taxon_id = 2 AND topic_id = 1");
    ASSERT_TRUE(run({}));
    const auto script = testing::source_dir() / "tests/export/dwca/read_archive.py";
    auto py = testing::run_process("/usr/bin/python3", {script.string(), zip_path().string()}, "");
    ASSERT_EQ(py.exit_code, 0) << py.out;
    const Json a = Json::parse(py.out);

    const auto files = dwca_export_files();
    // Takes the part after the last slash, which is how the header cells are named: the address
    // ending in /dwc/terms/taxonID gives taxonID.
    auto local = [](const std::string& uri) { return uri.substr(uri.rfind('/') + 1); };
    // Compares one file, as the Python reader saw it, with the program's own table. The core
    // declares column 0 as a term, but an extension has it only as coreid, so there the loop
    // starts at 1 and one term fewer is expected. The size check catches undeclared extras, and
    // the row widths catch values that broke their columns.
    auto check_file = [&](const Json& f, const DwcaExportFile& want, bool core) {
        EXPECT_EQ(f["rowType"], want.row_type);
        EXPECT_EQ(f["idIndex"], 0);
        std::vector<std::string> header;
        for (const auto& t : want.terms) header.push_back(local(t));
        EXPECT_EQ(f["header"].get<std::vector<std::string>>(), header) << want.name;
        for (size_t i = core ? 0 : 1; i < want.terms.size(); ++i)
            EXPECT_EQ(f["terms"][std::to_string(i)], want.terms[i]) << want.name << " " << i;
        EXPECT_EQ(f["terms"].size(), core ? want.terms.size() : want.terms.size() - 1) << want.name;
        for (const auto& row : f["rows"]) EXPECT_EQ(row.size(), want.terms.size()) << want.name << ": " << row.dump();
    };

    const Json& core = a["core"];
    check_file(core, files[0], true);
    // Keyed by taxon id so that links can be looked up. The six keys are the fixture's 1, 2, 4 and
    // syn-4 plus the added 6 and 7.
    std::map<std::string, Json> taxa;
    for (const auto& row : core["rows"]) taxa[row[0].get<std::string>()] = row;
    EXPECT_EQ(taxa.size(), 6u);
    for (const auto& [id, row] : taxa) {
        // Every parent and every accepted name is a row of the core.
        if (row[1] != "") EXPECT_TRUE(taxa.contains(row[1].get<std::string>())) << id;
        if (row[2] != "") EXPECT_TRUE(taxa.contains(row[2].get<std::string>())) << id;
    }
    EXPECT_EQ(taxa["syn-4"][2], "2");
    // genus, specificEpithet, infraspecificEpithet
    auto genus_parts = [&](const std::string& id) {
        return std::vector<std::string>{taxa[id][12], taxa[id][13], taxa[id][14]};
    };
    EXPECT_EQ(genus_parts("7"), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(genus_parts("6"), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(genus_parts("1"), (std::vector<std::string>{"Rafflesia", "", ""}));
    EXPECT_EQ(genus_parts("2"), (std::vector<std::string>{"Rafflesia", "arnoldii", ""}));
    EXPECT_EQ(taxa["2"][15], "Bunga <terbesar> & \"harum\"");

    std::map<std::string, size_t> rows;
    for (const auto& ext : a["extensions"]) {
        const std::string location = ext["location"];
        const auto want = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.name == location; });
        ASSERT_NE(want, files.end()) << location;
        check_file(ext, *want, false);
        rows[location] = ext["rows"].size();
        // Every extension row belongs to a taxon of the core.
        for (const auto& row : ext["rows"]) EXPECT_TRUE(taxa.contains(row[0].get<std::string>())) << location;
        if (location == "description.txt") {
            // Inline markup is dropped, list items become paragraphs of their own, and the TAB
            // turns into a space, so the text stays in one field on one line.
            EXPECT_EQ(ext["rows"][0][1], "<p>Bunga besar.</p><p>merah</p><p>\"jingga\" tua</p>");
            EXPECT_EQ(ext["rows"][1][1], "<p>Hutan \"primer\"</p><p>Sumatra</p>");
        }
    }
    // Comparing the whole map also proves that these six extensions are present and no others.
    EXPECT_EQ(rows, (std::map<std::string, size_t>{{"vernacularname.txt", 3},
                                                   {"description.txt", 2},
                                                   {"multimedia.txt", 2},
                                                   {"reference.txt", 1},
                                                   {"distribution.txt", 1},
                                                   {"occurrence.txt", 2}}));
}

// What most readers of archives do: one record per line, fields at TABs,
// the first line skipped when meta.xml says so. No quotes, no escapes.
std::vector<std::vector<std::string>> line_reader(const std::string& text, bool skip_header) {
    std::vector<std::vector<std::string>> rows;
    size_t from = 0;
    bool first = true;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        // A last line without a line break is still read as a record.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        // The exchange comes first in the condition so that the flag is cleared on the first line
        // even when no header is to be skipped.
        if (std::exchange(first, false) && skip_header) continue;
        std::vector<std::string> fields;
        size_t at = 0;
        for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            fields.push_back(line.substr(at, tab - at));
        // The loop stores what stands before each TAB, so the rest of the line is added here. A
        // line with n TABs thus gives n + 1 fields, and a row ending in a TAB keeps its empty last
        // field.
        fields.push_back(line.substr(at));
        rows.push_back(std::move(fields));
    }
    return rows;
}

// Texts with paragraphs, lists, TABs and line breaks in every field the
// archive carries: python3's csv module, told only what meta.xml says, and
// a reader of lines both find every record whole, and find the same fields.
TEST_F(DwcaExport, EveryFileReadsTheSameByLinesAndByTheDescriptorsDialect) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    // Puts real TABs and line breaks into the stored values, with char(13) and char(10) for the
    // line-ending characters that a raw string cannot show clearly. If any of them reached a file
    // unchanged, it would split a record or shift its columns.
    p.exec(R"SQL(
UPDATE taxon SET description = 'Baris satu
baris	dua' || char(13) || char(10) || 'tiga "kutip"', authorship = 'R.Br.	ex
Jack' WHERE id = 2;
UPDATE taxon_topic SET html = '<p>Alinea satu</p><p>Alinea	dua<br>pecah</p><ul><li>daftar "a"</li><li>b &lt;lokal&gt;</li></ul>'
  WHERE taxon_id = 2 AND topic_id = 1;
UPDATE alt_name SET region = 'Jawa
Barat', source = 'KBBI	edisi 5' WHERE name = 'Padma raksasa';
UPDATE reference SET citation = 'Meijer 1997.
Flora	Malesiana' WHERE id = 1;
UPDATE occurrence SET locality = 'Bukit
Kaba	puncak', remarks = 'satu' || char(13) || 'dua' WHERE id = 1;
UPDATE media SET caption = '<p>Bunga</p><p>mekar	pagi</p>', creator = 'Budi
Santoso' WHERE id = 1;
)SQL");
    ASSERT_TRUE(run({}));
    const auto script = testing::source_dir() / "tests/export/dwca/read_archive.py";
    auto py = testing::run_process("/usr/bin/python3", {script.string(), zip_path().string()}, "");
    ASSERT_EQ(py.exit_code, 0) << py.out;
    const Json a = Json::parse(py.out);
    std::vector<Json> read{a["core"]};
    for (const auto& ext : a["extensions"]) read.push_back(ext);
    // The core and all six extensions, so that no file is left out of the comparison.
    ASSERT_EQ(read.size(), 7u);
    const auto files = dwca_export_files();
    for (const Json& f : read) {
        const std::string location = f["location"];
        const auto want = std::find_if(files.begin(), files.end(), [&](const auto& x) { return x.name == location; });
        ASSERT_NE(want, files.end()) << location;
        const auto by_lines = line_reader(member(location), true);
        std::vector<std::vector<std::string>> by_csv;
        for (const auto& row : f["rows"]) by_csv.push_back(row.get<std::vector<std::string>>());
        EXPECT_EQ(by_lines, by_csv) << location;
        // Agreement alone is not enough, since both readers could split a damaged record in the
        // same way; the width has to match the declared terms as well.
        for (const auto& row : by_lines) EXPECT_EQ(row.size(), want->terms.size()) << location;
    }
    std::map<std::string, std::vector<std::string>> core;
    for (const auto& row : a["core"]["rows"]) core[row[0]] = row.get<std::vector<std::string>>();
    EXPECT_EQ(core["2"][4], "R.Br. ex Jack");
    // The line feed and the TAB give one space each, and the CR LF pair gives the two spaces
    // before the last part.
    EXPECT_EQ(core["2"][15], "Baris satu baris dua  tiga \"kutip\"");
    for (const auto& ext : a["extensions"]) {
        // A br splits its paragraph in two, and escaped angle brackets stay escaped, because the
        // value itself is HTML.
        if (ext["location"] == "description.txt")
            EXPECT_EQ(ext["rows"][0][1],
                      "<p>Alinea satu</p><p>Alinea dua</p><p>pecah</p><p>daftar \"a\"</p><p>b &lt;lokal&gt;</p>");
        // Locality is column 4, after taxon id, occurrence id, basis of record and date.
        if (ext["location"] == "occurrence.txt") EXPECT_EQ(ext["rows"][0][4], "Bukit Kaba puncak");
    }
}

}  // namespace
}  // namespace tk
