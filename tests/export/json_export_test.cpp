/*
 * Pins the JSON export down to its bytes, along with the time, string and number formatting it
 * rests on. JsonExport::run forces the format, supplies a default destination and goes through
 * export_execute; the tests then read the file back as raw text or parse it. FixedClock makes the
 * export time repeatable by stopping the export clock and setting the time zone. Both are
 * process-wide state, so it must live through the export and be destroyed before other tests rely
 * on real time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "export/export_dispatch.h"
#include "export/export_time.h"
#include "export/json_export.h"
#include "support/export_fixture.h"

namespace tk {
namespace {

using testing::TestProject;

// A machine at UTC+7 with its clock stopped at 2026-12-15 10:20:30 local.
class FixedClock {
public:
    // `fraction` is added to the stopped second, so a test can choose the digits after the decimal
    // point.
    explicit FixedClock(ExportClock::duration fraction = {}) {
        // Copied into a string because the setenv below may invalidate the pointer. An unset
        // variable leaves `saved_` empty, which the destructor tells apart from a variable set to
        // "".
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        // POSIX counts offsets westward, so -7 means seven hours east of UTC; the part in angle
        // brackets is only the zone's name.
        setenv("TZ", "<+07>-7", 1);
        // Makes the C library read the changed TZ.
        tzset();
        using namespace std::chrono;
        // The time is given in UTC: 03:20:30 plus seven hours is 10:20:30 local.
        export_clock_fix(sys_days{year{2026} / 12 / 15} + hours{3} + minutes{20} + seconds{30} + fraction);
    }
    // Releases the clock, then puts TZ back. A variable that was unset is removed again, since an
    // empty TZ would not mean the same as none.
    ~FixedClock() {
        export_clock_fix(std::nullopt);
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(ExportTime, WritesTheLocalOffsetAndTheFewestFractionDigits) {
    using namespace std::chrono;
    // Digits come in groups of three, as few groups as keep the value exact: none for 0, three for
    // 500 ms, six for 1 µs, nine for 120 ns. Zeros inside the last group stay, hence .500 and
    // .000000120.
    struct Case {
        ExportClock::duration fraction;
        const char* text;
    } cases[] = {
        {seconds{0}, "2026-12-15T10:20:30+07:00"},
        {milliseconds{500}, "2026-12-15T10:20:30.500+07:00"},
        {microseconds{1}, "2026-12-15T10:20:30.000001+07:00"},
        {nanoseconds{120}, "2026-12-15T10:20:30.000000120+07:00"},
    };
    for (const auto& c : cases) {
        // Lives for one pass only, so clock and zone are restored before the next case fixes them
        // again.
        FixedClock clock(c.fraction);
        EXPECT_EQ(rfc3339_local(export_clock_now()), c.text);
    }
    setenv("TZ", "UTC0", 1);
    tzset();
    // A zero offset is written as +00:00, not as Z.
    EXPECT_TRUE(rfc3339_local(ExportClock::time_point{}).ends_with("+00:00"));
    unsetenv("TZ");
    tzset();
}

TEST(JsonExportText, EscapesOnlyWhatJsonNeeds) {
    struct Case {
        // A std::string because one input contains a NUL byte. Its length of 3 is passed
        // explicitly; built from the bare literal it would end after two characters.
        std::string in;
        const char* out;
    } cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"/é\x7f", "\"/é\x7f\""},
    };
    for (const auto& c : cases) {
        std::string out;
        json_string_append(out, c.in);
        EXPECT_EQ(out, c.out);
    }
    // Reals keep a mark that they are real: 106 becomes "106.0", so a reader does not take it for
    // an integer. 0.1 stays "0.1" with no binary rounding digits.
    EXPECT_EQ(json_real_text(-6.2), "-6.2");
    EXPECT_EQ(json_real_text(106.0), "106.0");
    EXPECT_EQ(json_real_text(0.1), "0.1");
    EXPECT_EQ(json_real_text(1e300), "1e+300");
    EXPECT_EQ(json_real_text(std::nullopt), "null");
    // JSON has no notation for infinity, so it becomes null just like a missing value.
    EXPECT_EQ(json_real_text(std::numeric_limits<double>::infinity()), "null");
}

class JsonExport : public ::testing::Test {
protected:
    void SetUp() override { testing::export_fixture_fill(p); }

    // Takes the options by value because it overwrites the format and fills in an empty
    // destination. Runs without a destination of their own therefore share t.json within a test.
    Result<OrderedJson> run(ExportOptions o) {
        o.format = "json";
        if (o.dest.empty()) o.dest = (out / "t.json").string();
        return export_execute(p.project(), o, job);
    }

    TestProject p;
    testing::TempDir out;
    JobCtx job = job_ctx_new("Ekspor JSON", 1, std::make_shared<SilentJobSink>());
};

TEST_F(JsonExport, BytesOfTheFixture) {
    // Without it the "exported" field would differ on each run and no byte comparison could hold.
    FixedClock clock;
    auto r = run(ExportOptions{});
    ASSERT_TRUE(r) << r.error().text();
    // The default options select two taxa, 2 and 4. Taxon 3 exists as well, as the children of
    // taxon 1 show in the next test.
    EXPECT_EQ(json_dump(*r), fmt::format(R"({{"count":2,"path":"{}"}})", (out / "t.json").string()));

    // Absolute media paths depend on the temporary project folder, so they are put into the
    // expected text at run time.
    const std::string media = (p.dir().path() / "media").string();
    // The topic list is complete: topic 3 is marked excluded and still listed, though no section
    // of taxon 2 comes from it.
    const std::string topics =
        R"([{"id":1,"title":"Deskripsi","groupName":"Morfologi","fieldType":"richtext","choices":"",)"
        R"("dwcTerm":"description","color":"#112233","hideHeading":false,"excluded":false,"sortOrder":1,)"
        R"("filledCount":1},)"
        R"({"id":2,"title":"Habitat","groupName":"Ekologi","fieldType":"text","choices":"","dwcTerm":"habitat",)"
        R"("color":"","hideHeading":true,"excluded":false,"sortOrder":2,"filledCount":1},)"
        R"({"id":3,"title":"Catatan","groupName":"","fieldType":"richtext","choices":"","dwcTerm":"","color":"",)"
        R"("hideHeading":false,"excluded":true,"sortOrder":3,"filledCount":1}])";
    // Doubled braces are fmt's way to write literal ones. The same object text serves twice, once
    // in "vernacular" or "synonyms" and again in "alt_names".
    auto alt = [](int id, const char* name, const char* type, const char* lang, const char* region,
                  const char* auth, const char* source, int order) {
        return fmt::format(R"({{"id":{},"taxonId":2,"name":"{}","nameType":"{}","language":"{}","region":"{}",)"
                           R"("authorship":"{}","source":"{}","sortOrder":{}}})",
                           id, name, type, lang, region, auth, source, order);
    };
    // Names are grouped by type before sortOrder counts. Padma (1) precedes Bunga (2) despite its
    // higher id, and the local Kerubut follows both although its sortOrder is 0.
    const std::string padma = alt(2, "Padma raksasa", "vernacular", "id", "Jawa", "", "KBBI", 1);
    const std::string bunga = alt(1, "Bunga bangkai", "vernacular", "id", "", "", "", 2);
    const std::string kerubut = alt(3, "Kerubut", "local", "", "Bengkulu", "", "", 0);
    const std::string titan = alt(4, "Rafflesia titan", "synonym", "", "", "Jack", "", 0);
    // A misapplied name appears in "alt_names" only, not among the synonyms.
    const std::string gigas = alt(5, "Rafflesia gigas", "misapplied", "", "", "", "", 0);
    // Media tied to a topic sit in that section, here the sound under Habitat, while the image is
    // listed at taxon level. Paragraphs in "html" become lines in "plain", joined by \n. "credit"
    // joins creator, rights and licence with a middle dot and skips empty ones: the image gets all
    // three, the sound just "Rekaman: Citra". Angle brackets and ampersands are not escaped, and
    // missing coordinates are null.
    const std::string arnoldii =
        R"({"taxon":{"id":2,"parentId":1,"rank":"species","scientificName":"Rafflesia arnoldii",)"
        R"("authorship":"R.Br.","genus":"Rafflesia","specificEpithet":"arnoldii","infraspecificEpithet":"",)"
        R"("kingdom":"Plantae","phylum":"","class":"","order":"","family":"Rafflesiaceae",)"
        R"("taxonomicStatus":"accepted","nameCheckStatus":"","nameCheckSource":"","nameCheckedAt":null,)"
        R"("powoId":"urn:1","ipniId":"","gbifKey":"123","wormsId":"","colId":"","iucnCategory":"EN",)"
        R"("author":"Ani","description":"Bunga <terbesar> & \"harum\"","notes":"","needsReview":false,)"
        R"("excluded":false,"sortOrder":0,"createdAt":"2024-01-02 00:00:00","updatedAt":"2024-01-03 00:00:00"},)"
        R"("slug":"rafflesia_arnoldii","lineage":[[1,"Rafflesia","genus"]],)" +
        fmt::format(R"("vernacular":[{},{},{}],"synonyms":[{}],"alt_names":[{},{},{},{},{}],)", padma, bunga,
                    kerubut, titan, padma, bunga, kerubut, titan, gigas) +
        R"("sections":[{"topic_id":1,"title":"Deskripsi","group":"Morfologi","dwc_term":"description",)"
        R"("hide_heading":false,"color":"#112233","html":"<p>Bunga besar, merah</p>",)"
        R"("plain":"Bunga besar, merah","media":[]},)"
        R"({"topic_id":2,"title":"Habitat","group":"Ekologi","dwc_term":"habitat","hide_heading":true,)"
        R"("color":"","html":"<p>Hutan \"primer\"</p><p>Sumatra</p>","plain":"Hutan \"primer\"\nSumatra",)" +
        fmt::format(R"("media":[{{"id":2,"rel":"aud/suara.wav","abs":"{}/aud/suara.wav","file_name":"suara.wav",)"
                    R"("media_type":"audio","mime":"audio/wav","caption":"Suara kumbang","creator":"Citra",)"
                    R"("license":"","rights":"","source_url":"","width":0,"height":0,"watermark":"",)"
                    R"("credit":"Rekaman: Citra"}}]}}],)",
                    media) +
        fmt::format(R"("media":[{{"id":1,"rel":"img/raff.jpg","abs":"{}/img/raff.jpg","file_name":"raff.jpg",)"
                    R"("media_type":"image","mime":"image/jpeg","caption":"<b>Bunga</b> mekar","creator":"Budi",)"
                    R"("license":"CC-BY","rights":"LIPI","source_url":"","width":800,"height":600,"watermark":"",)"
                    R"("credit":"Foto: Budi · © LIPI · CC-BY"}}],)",
                    media) +
        R"("references":[{"id":1,"citation":"Meijer 1997","doi":"10.1/x","url":"","year":"1997"}],)"
        R"("occurrences":[{"id":1,"taxonId":2,"basisOfRecord":"PreservedSpecimen","eventDate":"2020-01-02",)"
        R"("locality":"Bukit Kaba","province":"Bengkulu","countryCode":"ID","latitude":-6.2,"longitude":106.0,)"
        R"("recordedBy":"Budi","catalogNumber":"BO-1","remarks":"","source":""},)"
        R"({"id":2,"taxonId":2,"basisOfRecord":"HumanObservation","eventDate":"","locality":"","province":"",)"
        R"("countryCode":"ID","latitude":null,"longitude":null,"recordedBy":"","catalogNumber":"","remarks":"",)"
        R"("source":""}],"children":[],)"
        R"("status":{"p106No":12,"p106Name":"Rafflesia arnoldii","p106Local":"","p106Via":"","citesAppendix":"II",)"
        R"("citesName":"","citesVia":"","iucnSource":"","dataVersion":"","checkedAt":"2024-03-01 00:00:00"}})";
    // The sparse case: empty lists are still written as [], empty texts as "", and a taxon without
    // a status record gets null, so the keys stay the same for both taxa. In the slug, the dot and
    // space after "f" collapse into a single underscore.
    const std::string alba =
        R"({"taxon":{"id":4,"parentId":1,"rank":"form","scientificName":"Rafflesia patma f. alba",)"
        R"("authorship":"","genus":"","specificEpithet":"","infraspecificEpithet":"alba","kingdom":"","phylum":"",)"
        R"("class":"","order":"","family":"","taxonomicStatus":"accepted","nameCheckStatus":"",)"
        R"("nameCheckSource":"","nameCheckedAt":null,"powoId":"","ipniId":"","gbifKey":"","wormsId":"",)"
        R"("colId":"","iucnCategory":"","author":"","description":"","notes":"","needsReview":true,)"
        R"("excluded":false,"sortOrder":0,"createdAt":"2024-01-02 00:00:00","updatedAt":"2024-01-02 00:00:00"},)"
        R"("slug":"rafflesia_patma_f_alba","lineage":[[1,"Rafflesia","genus"]],"vernacular":[],"synonyms":[],)"
        R"("alt_names":[],"sections":[],"media":[],"references":[],"occurrences":[],"children":[],"status":null})";
    const std::string expected = R"({"project":"Flora Uji","exported":"2026-12-15T10:20:30+07:00","topics":)" +
                                 topics + R"(,"taxa":[)" + arnoldii + "," + alba + "]}";
    // Compares the whole file, so a changed key order or a single added space fails.
    EXPECT_EQ(testing::read_file(out / "t.json"), expected);
}

TEST_F(JsonExport, RootTaxonAndEscapedTitle) {
    FixedClock clock;
    ExportOptions o;
    // Asks by id for the root, which the default selection leaves out.
    o.query.ids = std::vector<int64_t>{1};
    // The expected text has lost the outer spaces but kept the control character before the last
    // one, so trimming takes the spaces and stops at \x01. The newline inside stays and is
    // escaped.
    o.title = " Flora \"Sumatra\" \\ 2026\nedisi/é\x01 ";
    auto r = run(o);
    ASSERT_TRUE(r) << r.error().text();
    const std::string text = testing::read_file(out / "t.json");
    EXPECT_TRUE(text.starts_with(R"({"project":"Flora \"Sumatra\" \\ 2026\nedisi/é\u0001","exported")")) << text;
    // The prefix check covers the title only; parsing shows that the rest is valid JSON too.
    auto parsed = json_parse(text);
    ASSERT_TRUE(parsed) << parsed.error().text();
    const Json& taxon = (*parsed)["taxa"][0];
    // A root has null as its parent, not 0, and an empty lineage.
    EXPECT_TRUE(taxon["taxon"]["parentId"].is_null());
    EXPECT_EQ(taxon["lineage"], Json::array());
    // Children are triples of id, name and rank, the same shape that lineage entries have.
    EXPECT_EQ(json_dump(taxon["children"]),
              R"([[2,"Rafflesia arnoldii","species"],[3,"Rafflesia keithii","species"],)"
              R"([4,"Rafflesia patma f. alba","form"]])");
    // The file ends with the closing brace.
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST_F(JsonExport, EmptySelectionAndCancel) {
    ExportOptions none;
    // No taxon has this family. An empty selection counts as success and still writes a complete
    // document.
    none.query.family = "tidak ada";
    auto r = run(none);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["count"], 0);
    auto parsed = json_parse(testing::read_file(out / "t.json"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["taxa"], Json::array());
    // Topics do not depend on the selection, so all three are there without a single taxon.
    EXPECT_EQ((*parsed)["topics"].size(), 3u);

    // Comes after the successful run because the flag stays set for the rest of the test.
    job.cancel->store(true);
    auto c = run(ExportOptions{});
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(), "Dibatalkan oleh pengguna");
    // The earlier export's file stays whole.
    auto kept = json_parse(testing::read_file(out / "t.json"));
    ASSERT_TRUE(kept);
    // A finished default export would have put two taxa here, so an empty list proves the
    // cancelled run did not replace the file.
    EXPECT_EQ((*kept)["taxa"], Json::array());
}

TEST_F(JsonExport, AnUnwritableDestinationFailsWithTheSystemsMessage) {
    ExportOptions o;
    // The parent folder "none" does not exist, and the export does not create it.
    o.dest = (out / "none" / "t.json").string();
    auto r = run(o);
    ASSERT_FALSE(r);
    // The sentence names the destination, explains the error in Indonesian and ends with the
    // system's own text for ENOENT.
    EXPECT_EQ(r.error().text(), "Gagal menulis " + o.dest + ": berkas atau folder itu tidak ada: No such file or directory");
}

}  // namespace
}  // namespace tk
