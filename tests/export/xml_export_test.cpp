/*
 * Runs the XML export against a filled test project and compares the resulting file byte for byte.
 * The fixture freezes the clock and the time zone, since the root element carries the export time,
 * and run() sends the options through the general export entry point to one fixed path. Further
 * cases cover an empty selection, a cancelled job and a database failure, where the file already
 * at that path must survive. The last test checks escaping and coordinate text directly, without a
 * project.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <pugixml.hpp>

#include "export/export_dispatch.h"
#include "export/export_time.h"
#include "export/xml_export.h"
#include "support/export_fixture.h"

namespace tk {
namespace {

using testing::TestProject;

// GoogleTest builds a new object for each test, so a changed database or a raised cancel flag does
// not carry over to the next one.
class XmlExport : public ::testing::Test {
protected:
    void SetUp() override {
        testing::export_fixture_fill(p);
        // POSIX zone strings count the hours to add to reach UTC, so "-7" here means seven hours
        // ahead of it. The part in angle brackets is only the zone's name.
        setenv("TZ", "<+07>-7", 1);
        // Makes the C library take up the changed TZ value.
        tzset();
        using namespace std::chrono;
        // 03:20:30 UTC is 10:20:30 in the zone above, which gives the
        // exported="2026-12-15T10:20:30+07:00" in kHead.
        export_clock_fix(sys_days{year{2026} / 12 / 15} + hours{3} + minutes{20} + seconds{30});
    }
    // The fixed clock and TZ outlive the fixture object, so both are put back for whichever test
    // runs next.
    void TearDown() override {
        export_clock_fix(std::nullopt);
        unsetenv("TZ");
        tzset();
    }

    // Takes the options by value and overwrites format and destination, so a test sets only what
    // it is about. Two runs within one test aim at the same file, which the cancel case relies on.
    Result<OrderedJson> run(ExportOptions o) {
        o.format = "xml";
        o.dest = (out / "t.xml").string();
        return export_execute(p.project(), o, job);
    }
    std::string text() { return testing::read_file(out / "t.xml"); }

    TestProject p;
    testing::TempDir out;
    // The export receives this same context, so a test can raise its cancel flag before calling
    // run().
    JobCtx job = job_ctx_new("Ekspor XML", 1, std::make_shared<SilentJobSink>());
};

// Holds only with the clock and zone from SetUp.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tanakora xmlns=\"urn:tanakora:schema:1\" version=\"1\" exported=\"2026-12-15T10:20:30+07:00\">\n";
// The topic list does not depend on the selected taxa: it is the same for the genus without
// content, and it includes the topic marked as excluded.
constexpr const char* kTopics =
    "  <topics>\n"
    "    <topic id=\"1\" title=\"Deskripsi\" group=\"Morfologi\" type=\"richtext\" dwcType=\"description\" "
    "excluded=\"false\"/>\n"
    "    <topic id=\"2\" title=\"Habitat\" group=\"Ekologi\" type=\"text\" dwcType=\"habitat\" excluded=\"false\"/>\n"
    "    <topic id=\"3\" title=\"Catatan\" group=\"\" type=\"richtext\" dwcType=\"\" excluded=\"true\"/>\n"
    "  </topics>\n";

TEST_F(XmlExport, BytesOfOneFullTaxonAndTheGlossary) {
    // Quotes and an ampersand in the stored author show the escaping inside an attribute. The
    // options name no author here, so the setting is what reaches the project element.
    p.exec("INSERT INTO setting(key, value) VALUES ('project.author', 'Tim \"Flora\" & co')");
    ExportOptions o;
    // Selects one taxon by its id, hence the count of 1 in both the result and the taxa element.
    o.query.ids = std::vector<int64_t>{2};
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(json_dump(*r), fmt::format(R"({{"count":1,"path":"{}"}})", (out / "t.xml").string()));
    // Topic HTML is stored as escaped text, not as child elements. Missing values still get their
    // attribute, written empty, as in the second occurrence, which has no date or coordinates. The
    // glossary appears because the default options include it.
    const std::string expected =
        std::string(kHead) + "  <project title=\"Flora Uji\" author=\"Tim &quot;Flora&quot; &amp; co\"/>\n" +
        kTopics +
        "  <taxa count=\"1\">\n"
        "    <taxon id=\"2\" rank=\"species\" parentId=\"1\" status=\"accepted\" review=\"false\" excluded=\"false\">\n"
        "      <scientificName>Rafflesia arnoldii</scientificName>\n"
        "      <authorship>R.Br.</authorship>\n"
        "      <classification>\n"
        "        <kingdom>Plantae</kingdom>\n"
        "        <family>Rafflesiaceae</family>\n"
        "        <genus>Rafflesia</genus>\n"
        "        <specificEpithet>arnoldii</specificEpithet>\n"
        "      </classification>\n"
        "      <identifiers>\n"
        "        <id source=\"powo\">urn:1</id>\n"
        "        <id source=\"gbif\">123</id>\n"
        "      </identifiers>\n"
        "      <iucnCategory>EN</iucnCategory>\n"
        "      <author>Ani</author>\n"
        "      <description>Bunga &lt;terbesar&gt; &amp; &quot;harum&quot;</description>\n"
        "      <names>\n"
        "        <name type=\"vernacular\" language=\"id\" region=\"Jawa\" authorship=\"\" source=\"KBBI\">Padma "
        "raksasa</name>\n"
        "        <name type=\"vernacular\" language=\"id\" region=\"\" authorship=\"\" source=\"\">Bunga bangkai</name>\n"
        "        <name type=\"local\" language=\"\" region=\"Bengkulu\" authorship=\"\" source=\"\">Kerubut</name>\n"
        "        <name type=\"synonym\" language=\"\" region=\"\" authorship=\"Jack\" source=\"\">Rafflesia titan</name>\n"
        "        <name type=\"misapplied\" language=\"\" region=\"\" authorship=\"\" source=\"\">Rafflesia gigas</name>\n"
        "      </names>\n"
        "      <content>\n"
        "        <topic id=\"1\" title=\"Deskripsi\">\n"
        "          <html>&lt;p&gt;Bunga besar, merah&lt;/p&gt;</html>\n"
        "        </topic>\n"
        "        <topic id=\"2\" title=\"Habitat\">\n"
        "          <html>&lt;p&gt;Hutan &quot;primer&quot;&lt;/p&gt;&lt;p&gt;Sumatra&lt;/p&gt;</html>\n"
        "          <item type=\"audio\" file=\"aud/suara.wav\" creator=\"Citra\" license=\"\" rightsHolder=\"\">Suara "
        "kumbang</item>\n"
        "        </topic>\n"
        "      </content>\n"
        "      <media>\n"
        "        <item type=\"image\" file=\"img/raff.jpg\" creator=\"Budi\" license=\"CC-BY\" rightsHolder=\"LIPI\">"
        "&lt;b&gt;Bunga&lt;/b&gt; mekar</item>\n"
        "      </media>\n"
        "      <references>\n"
        "        <reference doi=\"10.1/x\" url=\"\" year=\"1997\">Meijer 1997</reference>\n"
        "      </references>\n"
        "      <occurrences>\n"
        "        <occurrence basisOfRecord=\"PreservedSpecimen\" eventDate=\"2020-01-02\" locality=\"Bukit Kaba\" "
        "stateProvince=\"Bengkulu\" countryCode=\"ID\" decimalLatitude=\"-6.2\" decimalLongitude=\"106\" "
        "recordedBy=\"Budi\" catalogNumber=\"BO-1\"/>\n"
        "        <occurrence basisOfRecord=\"HumanObservation\" eventDate=\"\" locality=\"\" stateProvince=\"\" "
        "countryCode=\"ID\" decimalLatitude=\"\" decimalLongitude=\"\" recordedBy=\"\" catalogNumber=\"\"/>\n"
        "      </occurrences>\n"
        "    </taxon>\n"
        "  </taxa>\n"
        "  <glossary>\n"
        "    <set name=\"Botani\">\n"
        "      <term name=\"perigon\" aliasOf=\"\">&lt;p&gt;daun tenda&lt;/p&gt;</term>\n"
        "      <term name=\"tenda\" aliasOf=\"perigon\"></term>\n"
        "    </set>\n"
        "  </glossary>\n"
        "</tanakora>\n";
    EXPECT_EQ(text(), expected);

    // What the writer makes is well-formed XML that a reader takes apart again.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text().c_str()));
    auto taxon = doc.child("tanakora").child("taxa").child("taxon");
    // Parsing undoes the escaping exactly once and must return the original text.
    EXPECT_STREQ(taxon.child("description").text().get(), "Bunga <terbesar> & \"harum\"");
    EXPECT_STREQ(taxon.child("content").child("topic").child("html").text().get(), "<p>Bunga besar, merah</p>");
}

// Identifiers and content are written as empty pairs even with nothing in them, while names,
// media, references and occurrences are left out altogether. A genus also has no specificEpithet,
// and without a parent its parentId is empty.
TEST_F(XmlExport, ABareTaxonKeepsItsAlwaysPresentElementsOnly) {
    ExportOptions o;
    o.query.ids = std::vector<int64_t>{1};
    o.include_glossary = false;
    // The surrounding spaces must reach the file: the author is not trimmed.
    o.author = "  Penyusun  ";
    ASSERT_TRUE(run(o));
    const std::string expected =
        std::string(kHead) + "  <project title=\"Flora Uji\" author=\"  Penyusun  \"/>\n" + kTopics +
        "  <taxa count=\"1\">\n"
        "    <taxon id=\"1\" rank=\"genus\" parentId=\"\" status=\"accepted\" review=\"false\" excluded=\"false\">\n"
        "      <scientificName>Rafflesia</scientificName>\n"
        "      <authorship>R.Br.</authorship>\n"
        "      <classification>\n"
        "        <kingdom>Plantae</kingdom>\n"
        "        <family>Rafflesiaceae</family>\n"
        "        <genus>Rafflesia</genus>\n"
        "      </classification>\n"
        "      <identifiers>\n"
        "      </identifiers>\n"
        "      <content>\n"
        "      </content>\n"
        "    </taxon>\n"
        "  </taxa>\n"
        "</tanakora>\n";
    EXPECT_EQ(text(), expected);
}

TEST_F(XmlExport, EmptySelectionGlossaryRulesAndCancel) {
    // With the sets gone, the glossary element is still written, as an empty pair, because the
    // options ask for it.
    p.exec("DELETE FROM glossary_set");
    ExportOptions o;
    // No taxon has this family. An empty selection is a success with count 0 and a complete
    // document, not an error.
    o.query.family = "tidak ada";
    o.include_excluded = true;
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["count"], 0);
    EXPECT_TRUE(text().ends_with("  <taxa count=\"0\">\n  </taxa>\n  <glossary>\n  </glossary>\n</tanakora>\n"))
        << text();

    // Raised before the run starts, so the export has to notice it and return the cancel error.
    job.cancel->store(true);
    auto c = run(ExportOptions{});
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(), "Dibatalkan oleh pengguna");
    // The earlier export's file stays whole.
    EXPECT_TRUE(text().ends_with("  <taxa count=\"0\">\n  </taxa>\n  <glossary>\n  </glossary>\n</tanakora>\n"))
        << text();
}

TEST_F(XmlExport, AFailureBeforeTheFirstLineLeavesTheDestinationAlone) {
    testing::write_file(out / "t.xml", "lama");
    // Without this table the export fails while reading the project. The old content "lama" must
    // still be there afterwards, so the destination may not be emptied before that point.
    p.exec("DROP TABLE topic");
    auto r = run(ExportOptions{});
    ASSERT_FALSE(r);
    EXPECT_EQ(text(), "lama");
}

// The four characters & < > " are replaced and the apostrophe is left alone. Text that already
// looks escaped is escaped again, so "&lt;" reads back as the same four characters. Control
// characters below 0x20 are dropped, except tab, newline and carriage return, since XML 1.0 does
// not allow them; 0x7f is allowed and stays.
TEST(XmlText, EscapesMarkupAndDropsControls) {
    struct Case {
        // A std::string and not a char pointer, because one input contains a zero byte and needs
        // its explicit length of 3. In another, the literal is split after \x01, as the following
        // c would otherwise be read as a further hex digit.
        std::string in;
        const char* out;
    } cases[] = {
        {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
        {"&lt;", "&amp;lt;"},
        {"a\fb\x01" "c\x1f", "abc"},
        {"a\tb\nc\rd\x7f", "a\tb\nc\rd\x7f"},
        {std::string("x\0y", 3), "xy"},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out);
    // Coordinates take the shortest decimal form: 106.0 loses its fraction, and 1e-7 is written
    // out in full without an exponent.
    EXPECT_EQ(xml_coordinate_text(-6.5), "-6.5");
    EXPECT_EQ(xml_coordinate_text(106.0), "106");
    EXPECT_EQ(xml_coordinate_text(-6.2), "-6.2");
    EXPECT_EQ(xml_coordinate_text(1e-7), "0.0000001");
}

}  // namespace
}  // namespace tk
