// The import of the own XML format on real projects: a round trip through
// the XML export into a fresh project and back into the same one, a file
// cut short, a malformed file refused before anything is written, media
// beside the file, and a failed run leaving neither rows nor copied files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <set>

#include "export/common/export_options.h"
#include "export/export_dispatch.h"
#include "import/xml_project_import.h"
#include "jobs/job.h"
#include "support/export_fixture.h"
#include "support/media_files.h"
#include "support/temp_dir.h"
#include "support/test_project.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::TestProject;

// run_ok and run_err each build a new job through this, so no job state carries over from one
// import to the next, even when a test imports several files into one project.
JobCtx silent_job() { return job_ctx_new("Impor XML", 1, std::make_shared<SilentJobSink>()); }

// Runs an import that has to succeed. ASSERT_TRUE can't stand in a function that returns a value,
// so a failure is recorded with EXPECT_TRUE and the caller gets a null Json. The error text is
// only evaluated when the check fails, which is what makes calling r.error() there valid.
Json run_ok(TestProject& p, const fs::path& file) {
    JobCtx job = silent_job();
    auto r = xml_import_run(p.project(), file, job);
    EXPECT_TRUE(r) << r.error().text();
    // The result is rebuilt from its text, which gives callers a plain Json value that no longer
    // depends on the Result it came in.
    return r ? Json::parse(r->dump()) : Json();
}

// Runs an import that has to fail and returns its message. An unexpected success is recorded and
// gives an empty string, so the caller's comparison with the expected message fails as well.
std::string run_err(TestProject& p, const fs::path& file) {
    JobCtx job = silent_job();
    auto r = xml_import_run(p.project(), file, job);
    EXPECT_FALSE(r);
    return r ? "" : r.error().text();
}

// Rows of a query as "a|b|c" texts, for comparing two projects.
std::multiset<std::string> rows(TestProject& p, const std::string& sql) {
    // A multiset ignores the order in which rows come back but keeps duplicates: a name stored
    // twice by a repeated import makes the two sides differ, where a set would hide it.
    std::multiset<std::string> out;
    // A query that can't be prepared gives an empty result, and two empty results compare equal.
    // The EXPECT_TRUE on the statement is what keeps a broken query from passing as a match.
    auto st = p.conn().prepare(sql);
    EXPECT_TRUE(st) << sql;
    if (!st) return out;
    (void)st->each_row([&](const db::Stmt& s) -> Status {
        // Columns are joined with a bar, and NULL gets a mark of its own so that it differs from
        // empty text: the values a, NULL and '' become "a|∅|".
        std::string line;
        for (int i = 0; i < s.column_count(); ++i) {
            if (i) line += "|";
            line += s.is_null(i) ? "∅" : *s.text(i);
        }
        out.insert(line);
        return {};
    });
    return out;
}

// The queries below compare names and values, never row ids, since the same taxon can have another
// id in another project. The column order matters here: the round trip test writes one expected
// row by hand in this order.
constexpr const char* kTaxa =
    "SELECT scientific_name, authorship, rank, taxonomic_status, description, iucn_category, gbif_key "
    "FROM taxon WHERE deleted_at IS NULL";
// Each name is paired with the scientific name of its taxon, so a name attached to the wrong taxon
// shows up as a difference.
constexpr const char* kNames =
    "SELECT t.scientific_name, a.name, a.name_type, a.language, a.authorship FROM alt_name a JOIN taxon t ON "
    "t.id=a.taxon_id WHERE t.deleted_at IS NULL";
constexpr const char* kTopics = "SELECT title, group_name, field_type, dwc_term FROM topic";
constexpr const char* kContents =
    "SELECT t.scientific_name, o.title, c.html FROM taxon_topic c JOIN taxon t ON t.id=c.taxon_id JOIN topic o ON "
    "o.id=c.topic_id WHERE t.deleted_at IS NULL";
constexpr const char* kRefs =
    "SELECT t.scientific_name, r.citation, r.doi FROM reference r JOIN taxon_reference x ON x.reference_id=r.id "
    "JOIN taxon t ON t.id=x.taxon_id";
// The latitude is cast in the query and so compared by its text form, not as a floating-point
// number.
constexpr const char* kOccs =
    "SELECT t.scientific_name, o.event_date, o.catalog_number, CAST(o.latitude AS TEXT) FROM occurrence o "
    "JOIN taxon t ON t.id=o.taxon_id";

// Exports a filled project, imports the file into an empty one, then into the source, then into
// the empty one again. The first import tests that the data comes over; the two later ones test
// that a repeated import merges with what is there. The order matters, because later steps use
// counts and rows kept from the first.
TEST(XmlProjectImport, RoundTripThroughTheExportIntoAFreshProjectAndBack) {
    TestProject source;
    testing::export_fixture_fill(source);
    testing::TempDir out;
    ExportOptions o = export_options_default();
    o.format = "xml";
    o.dest = (out / "proyek.xml").string();
    // kTaxa filters on neither rank nor exclusion, so an export that left such taxa out could make
    // the comparison of the two projects fail without any fault in the import.
    o.species_only = false;
    o.include_excluded = true;
    JobCtx ex = job_ctx_new("Ekspor XML", 1, std::make_shared<SilentJobSink>());
    ASSERT_TRUE(export_execute(source.project(), o, ex));
    ASSERT_TRUE(xml_is_project_export(out / "proyek.xml"));

    TestProject fresh;
    Json first = run_ok(fresh, out / "proyek.xml");
    EXPECT_GT(first["created"].get<int64_t>(), 0);
    // Created and updated are added because the later imports create nothing: whatever the first
    // run counted under either heading must then turn up as updated.
    const int64_t in_file = first["created"].get<int64_t>() + first["updated"].get<int64_t>();
    // The genus rule makes the family of the genus that new species join.
    auto expected_taxa = rows(source, kTaxa);
    // The seven columns of kTaxa in order: name, empty authorship, rank, status, then empty
    // description, IUCN category and GBIF key. The gaps are empty text; a NULL would show as ∅ and
    // not match.
    expected_taxa.insert("Rafflesiaceae||family|accepted|||");
    EXPECT_EQ(rows(fresh, kTaxa), expected_taxa);
    EXPECT_EQ(rows(fresh, kNames), rows(source, kNames));
    EXPECT_EQ(rows(fresh, kTopics), rows(source, kTopics));
    EXPECT_EQ(rows(fresh, kRefs), rows(source, kRefs));
    EXPECT_EQ(rows(fresh, kOccs), rows(source, kOccs));
    // Every content that came over is the source's, byte for byte.
    auto came = rows(fresh, kContents);
    // This checks a subset, not equality: the source may hold contents that don't come over, but
    // nothing may arrive that it lacks. Without the check for an empty set, the loop would pass
    // when no content came at all.
    auto had = rows(source, kContents);
    EXPECT_FALSE(came.empty());
    for (const auto& c : came) EXPECT_TRUE(had.contains(c)) << c;

    // Into the project it came from: all merged, nothing added twice.
    Json back = run_ok(source, out / "proyek.xml");
    // The source already holds these taxa, so a non-zero created count would mean that existing
    // ones were not matched. The row comparisons after it catch doubled names, references and
    // occurrences, which the counts would not show.
    EXPECT_EQ(back["created"], 0);
    EXPECT_EQ(back["terms"], 0);
    EXPECT_EQ(back["updated"], in_file);
    EXPECT_EQ(rows(source, kNames), rows(fresh, kNames));
    EXPECT_EQ(rows(source, kRefs), rows(fresh, kRefs));
    EXPECT_EQ(rows(source, kOccs), rows(fresh, kOccs));
    // And once more into the fresh one: the same.
    Json again = run_ok(fresh, out / "proyek.xml");
    EXPECT_EQ(again["created"], 0);
    EXPECT_EQ(again["updated"], in_file);
    EXPECT_EQ(rows(fresh, kNames), rows(source, kNames));
    // Compared with what the first import brought in, not with the source, which may hold more
    // contents.
    EXPECT_EQ(rows(fresh, kContents), came);
}

constexpr const char* kTwoTaxa =
    "<?xml version=\"1.0\"?>\n<tanakora xmlns=\"urn:tanakora:schema:1\">\n"
    " <topics><topic title=\"Habitat\" dwcType=\"habitat\"/></topics>\n"
    " <taxa>\n"
    "  <taxon rank=\"species\" status=\"accepted\" review=\"true\"><scientificName>Ficus benjamina</scientificName>\n"
    "   <identifiers><id source=\"gbif\">5361</id><id source=\"other\">x</id></identifiers>\n"
    "   <names><name type=\"vernacular\" language=\"id\">Beringin &amp; kawan</name><name type=\"vernacular\"/></names>\n"
    "   <content><topic title=\"Habitat\"><html>&lt;p&gt;Hutan&lt;/p&gt;</html></topic>"
    "<topic title=\"Baru\"><html><![CDATA[<p>CDATA & co</p>]]></html></topic></content>\n"
    "   <occurrences><occurrence decimalLatitude=\"-6.5\" decimalLongitude=\"x\" eventDate=\"2020\"/></occurrences>\n"
    "  </taxon>\n"
    "  <taxon rank=\"species\"><scientificName>Ficus elastica</scientificName>\n"
    "   <names><name type=\"vernacular\">Karet kebo</name></names>\n";

// A file cut short (by a full disk, an interrupted copy) is refused whole;
// the same document complete imports every part of a taxon.
TEST(XmlProjectImport, AFileCutShortIsRefusedAndTheWholeOneImports) {
    TestProject p;
    testing::TempDir dir;
    // The first tail breaks off inside an attribute value, the second right after a complete taxon
    // while its parents are still open. The second is the harder case, since every taxon in it is
    // whole. The check stops before the name of the unclosed element, so it holds for either cut.
    for (const std::string& tail : {std::string("   <content><topic title=\"Hab"), std::string("  </taxon>\n")}) {
        testing::write_file(dir / "cut.xml", std::string(kTwoTaxa) + tail);
        EXPECT_TRUE(run_err(p, dir / "cut.xml").starts_with("Gagal membaca " + (dir / "cut.xml").string() +
                                                             ": dokumen XML terpotong: elemen <"))
            << tail;
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 0);
    }
    // A name written with an HTML entity is decoded, not dropped.
    const std::string whole = std::string(kTwoTaxa) +
                              "  </taxon>\n  <taxon><scientificName>Ficus &eacute;legans</scientificName></taxon>\n"
                              " </taxa>\n</tanakora>\n";
    // The tail closes the second taxon and adds a third, so three taxa are counted as created:
    // Ficus benjamina, Ficus elastica and Ficus élegans.
    testing::write_file(dir / "whole.xml", whole);
    Json r = run_ok(p, dir / "whole.xml");
    // Ficus (genus) is made for the species and is no count of its own.
    EXPECT_EQ(r.dump(), R"({"created":3,"media":0,"missingMedia":0,"terms":0,"updated":0})");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name IN ('Ficus elastica', 'Ficus \u00e9legans')"), 2);
    // One row proves several mappings together: the genus was made as parent, review="true" became
    // needs_review 1, and the id whose source is gbif became the GBIF key, undisturbed by the id
    // from the other source.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon t JOIN taxon g ON g.id=t.parent_id WHERE "
                      "t.scientific_name='Ficus benjamina' AND g.scientific_name='Ficus' AND g.rank='genus' "
                      "AND t.needs_review=1 AND t.gbif_key='5361'"),
              1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM alt_name WHERE name='Beringin & kawan'"), 1);
    // Each half of the OR matches one content, hence 2. Escaped markup and a CDATA section must
    // both arrive as plain HTML. Habitat takes its term from dwcType in the topics list, while
    // Baru is not listed there and is still made, as a richtext topic.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic c JOIN topic o ON o.id=c.topic_id WHERE "
                      "(o.title='Habitat' AND o.dwc_term='habitat' AND c.html='<p>Hutan</p>') OR "
                      "(o.title='Baru' AND o.field_type='richtext' AND c.html='<p>CDATA & co</p>')"),
              2);
    // The longitude "x" becomes NULL and the occurrence is kept with its valid latitude; an
    // unreadable coordinate doesn't drop the row or fail the run.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM occurrence WHERE latitude=-6.5 AND longitude IS NULL AND "
                      "source='Impor XML'"),
              1);
}

// What the XML import is handed by mistake is an error that says what is
// wrong with it, never a success with zero counts.
TEST(XmlImport, RefusesWhatIsNotADocumentItCanImport) {
    TestProject p;
    testing::TempDir dir;
    testing::write_file(dir / "tabel.csv", "Nama ilmiah,Famili\nFicus benjamina,Moraceae\n");
    testing::write_file(dir / "lain.xml", "<?xml version=\"1.0\"?><catalog><book>x</book></catalog>");
    testing::write_file(dir / "kosong.xml", "");
    // The first entity is complete and the cut falls inside the second, so an import that kept
    // what it had read so far would leave a Ficus row behind.
    testing::write_file(dir / "entitas-potong.xml", "<Entities><Entity name=\"Ficus\"></Entity><Entity name=\"Ar");
    // Opening a pipe for reading normally blocks until something writes to it, and nothing does
    // here. The import has to see that this isn't a regular file before it tries to read, or the
    // test hangs.
    ASSERT_EQ(::mkfifo((dir / "antrian.xml").c_str(), 0600), 0);
    // The device never reaches an end of file. The link shows that the type check looks at the
    // target, while the message still names the path that was given.
    fs::create_symlink("/dev/zero", dir / "nol.xml");
    struct Case {
        fs::path path;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"/dev/zero", "Gagal membaca /dev/zero: Bukan berkas biasa"},
        {dir / "antrian.xml", "Gagal membaca " + (dir / "antrian.xml").string() + ": Bukan berkas biasa"},
        {dir / "nol.xml", "Gagal membaca " + (dir / "nol.xml").string() + ": Bukan berkas biasa"},
        {dir / "tabel.csv", "Berkas " + (dir / "tabel.csv").string() +
                                " bukan dokumen XML yang bisa diimpor: berkas tidak memuat elemen XML"},
        {dir / "kosong.xml", "Berkas " + (dir / "kosong.xml").string() +
                                 " bukan dokumen XML yang bisa diimpor: berkas tidak memuat elemen XML"},
        {dir / "lain.xml", "Berkas " + (dir / "lain.xml").string() +
                               " bukan dokumen XML yang bisa diimpor: tidak ada ekspor proyek Tanakora maupun "
                               "elemen <Entity> di dalamnya"},
        {dir / "entitas-potong.xml", "Berkas " + (dir / "entitas-potong.xml").string() +
                                         " bukan dokumen XML yang bisa diimpor: dokumen XML terpotong: elemen "
                                         "<Entities> tidak ditutup"},
    };
    // The cases share one project, so the zero counts after the loop cover them together. The
    // messages are compared in full because each cause has to be told apart from the others.
    for (const auto& c : cases) EXPECT_EQ(run_err(p, c.path), c.cause) << c.path;
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM change_log WHERE action='impor'"), 0);
}

TEST(XmlProjectImport, AMalformedFileFailsBeforeAnythingIsWritten) {
    TestProject p;
    testing::TempDir dir;
    testing::write_file(dir / "bad.xml", std::string(kTwoTaxa) + "  </taxa>\n </taxon>\n</tanakora>\n");
    const std::string err = run_err(p, dir / "bad.xml");
    EXPECT_EQ(err, "Gagal membaca " + (dir / "bad.xml").string() +
                       ": XML tidak valid pada baris 13 kolom 3: tag penutup </taxa> tidak cocok dengan tag "
                       "pembukanya");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 0);
    // The topic list comes before the error in the document, so a topic row here would mean that
    // rows written while reading had stayed.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM topic"), 0);
}

// Files saved by other editors: in the encoding their declaration names,
// with a CDATA section that holds what looks like a reference.
TEST(XmlProjectImport, TheDeclaredEncodingIsReadAndCdataKeptAsItStands) {
    testing::TempDir dir;
    // The authorship holds the single byte FC in every case, whatever the name is. Both Latin
    // encodings read it as ü, but it can't occur in UTF-8, so utf8.xml is refused even though its
    // name is valid UTF-8. When editing these strings, note that a hex escape takes in every hex
    // digit after it; the n after \xe9 is what ends it.
    auto doc = [](const std::string& declaration, const std::string& name) {
        return declaration +
               "<tanakora version=\"1\"><taxa><taxon rank=\"species\"><scientificName>" + name +
               "</scientificName><authorship>M\xfcll.Arg.</authorship><content><topic title=\"Catatan\"><html>"
               "<![CDATA[<p>Ditulis &#252; &amp; <b>tebal</b></p>]]></html></topic></content></taxon></taxa>"
               "</tanakora>\n";
    };
    // For a refused file, error is a fragment that the message must contain, not the whole
    // message: a line number in one case, the unknown encoding's name in the other.
    struct Case {
        const char* file;
        std::string bytes;
        std::string error;  // empty: imports
    };
    const std::vector<Case> cases = {
        {"latin1.xml", doc("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "Ficus b\xe9njamina"), ""},
        {"cp1252.xml", doc("<?xml version='1.0' encoding='windows-1252'?>\n", "Ficus b\xe9njamina"), ""},
        {"utf8.xml", doc("<?xml version=\"1.0\"?>\n", "Ficus b\xc3\xa9njamina"),
         "bukan teks UTF-8 yang sah pada baris 2"},
        {"asing.xml", doc("<?xml version=\"1.0\" encoding=\"klingon-8\"?>\n", "Ficus"), "klingon-8"},
    };
    for (const auto& c : cases) {
        // A new project for each case keeps the counts apart: the two files that import carry the
        // same species, and the second would otherwise be counted as updated.
        TestProject p;
        testing::write_file(dir / c.file, c.bytes);
        if (!c.error.empty()) {
            // Text that is not what the file says it is refuses the file
            // whole, where a field used to come in empty.
            const std::string err = run_err(p, dir / c.file);
            EXPECT_NE(err.find(c.error), std::string::npos) << c.file << ": " << err;
            EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 0) << c.file;
            continue;
        }
        Json r = run_ok(p, dir / c.file);
        EXPECT_EQ(r["created"], 1) << c.file;
        // The expected values are the UTF-8 bytes: E9 in the file must be stored as C3 A9, and FC
        // as C3 BC.
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Ficus b\xc3\xa9njamina' AND "
                          "authorship = 'M\xc3\xbcll.Arg.'"),
                  1)
            << c.file;
        EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon_topic WHERE html = '<p>Ditulis &#252; &amp; <b>tebal</b></p>'"),
                  1)
            << c.file;
    }
}

// Entities a file declares for itself are never expanded; such a file is
// refused rather than imported with its references as written.
TEST(XmlProjectImport, AFileDeclaringEntitiesIsRefused) {
    TestProject p;
    testing::TempDir dir;
    testing::write_file(dir / "xxe.xml",
                        "<?xml version=\"1.0\"?>\n<!DOCTYPE tanakora [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n"
                        "<tanakora version=\"1\"><taxa><taxon rank=\"species\"><scientificName>Ficus &xxe;"
                        "</scientificName></taxon></taxa></tanakora>\n");
    // The reference stands in the scientific name, so importing it, expanded or as written, would
    // leave a taxon row. Comparing the full message also shows that it names the entity and
    // carries no text from the file it points to.
    EXPECT_EQ(run_err(p, dir / "xxe.xml"),
              "Gagal membaca " + (dir / "xxe.xml").string() +
                  ": dokumen mendeklarasikan entitas sendiri (<!ENTITY xxe>); entitas seperti itu tidak dibaca, karena "
                  "bisa membaca berkas lain atau membengkak tanpa batas");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM taxon"), 0);
}

// Item paths are looked up in the media folder beside the document, so ab/foto.jpg means
// media/ab/foto.jpg. The failing document runs first in the same project, which lets the later
// successful run show that nothing of it was left to match against.
TEST(XmlProjectImport, MediaBesideTheFileAndCopiesRemovedWhenTheRunFails) {
    TestProject p;
    testing::TempDir dir;
    testing::make_jpeg(dir / "media" / "ab" / "foto.jpg", 40, 30);
    testing::write_file(dir / "outside.jpg", "x");
    // The same picture is named three times, once under the topic and twice for the taxon. The
    // other three items give nothing: one climbs out of the media folder to a file that does
    // exist, one is an absolute path, and one names no existing file.
    auto doc = [](const std::string& tail) {
        return "<tanakora><taxa><taxon><scientificName>Ficus benjamina</scientificName>"
               "<content><topic title=\"Habitat\"><html>x</html>"
               "<item file=\"ab/foto.jpg\" creator=\"Ani\" license=\"CC-BY\">Daun</item></topic></content>"
               "<media><item file=\"../outside.jpg\"></item><item file=\"/etc/hostname\"></item>"
               "<item file=\"ab/none.jpg\"></item><item file=\"ab/foto.jpg\"></item><item file=\"ab/foto.jpg\"/>"
               "</media></taxon>" +
               tail + "</taxa></tanakora>";
    };
    // A later taxon whose occurrence is out of range fails the run after the
    // picture was copied in: the copy goes with the rolled-back rows.
    testing::write_file(dir / "fails.xml",
                        doc("<taxon><scientificName>Ficus elastica</scientificName><occurrences>"
                            "<occurrence decimalLatitude=\"95\" decimalLongitude=\"1\"/></occurrences></taxon>"));
    // Latitude 95 lies beyond the limit of 90. Unlike text that is no number, which is stored as
    // NULL, a number out of range fails the whole run.
    EXPECT_EQ(run_err(p, dir / "fails.xml"), "Koordinat di luar rentang yang valid");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media"), 0);
    // Adding the bool counts regular files, so folders left behind don't matter. Both folders must
    // exist in the project, because the iterator throws when its start path is missing.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(p.project().path / "media")) files += e.is_regular_file();
    for (const auto& e : fs::recursive_directory_iterator(p.project().path / "thumbs")) files += e.is_regular_file();
    EXPECT_EQ(files, 0u);

    testing::write_file(dir / "ok.xml", doc(""));
    Json r = run_ok(p, dir / "ok.xml");
    // Three mentions of one picture count as one medium, and the three unusable paths are reported
    // as missing without failing the run.
    EXPECT_EQ(r.dump(), R"({"created":1,"media":1,"missingMedia":3,"terms":0,"updated":0})");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media WHERE caption='Daun' AND creator='Ani' AND license='CC-BY'"), 1);
    // One item at the topic, the same item again at taxon level.
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE topic_id IS NOT NULL"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link WHERE topic_id IS NULL"), 1);
    // The repeated run finds the taxon and the picture already there: one taxon updated, no medium
    // added and still two links. The missing files are counted anew on each run.
    Json again = run_ok(p, dir / "ok.xml");
    EXPECT_EQ(again.dump(), R"({"created":0,"media":0,"missingMedia":3,"terms":0,"updated":1})");
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM media_link"), 2);
}

// A set without a name goes to Umum, and the set named umum joins it, since case is ignored. Of
// the five terms two count: Daun and Akar. The blank name is skipped, Leaf is an alias and not
// counted, and daun repeats Daun. A document without taxa is still a valid import.
TEST(XmlProjectImport, GlossaryTermsGoToTheirSetOnce) {
    TestProject p;
    testing::TempDir dir;
    testing::write_file(dir / "g.xml",
                        "<tanakora><glossary><set><term name=\"Daun\">helai</term><term name=\" \">x</term>"
                        "<term name=\"Leaf\" aliasOf=\"Daun\"/></set><set name=\"umum\"><term name=\"daun\">lagi"
                        "</term><term name=\"Akar\">bawah</term></set></glossary></tanakora>");
    Json r = run_ok(p, dir / "g.xml");
    EXPECT_EQ(r["terms"], 2);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM glossary_set WHERE name='Umum'"), 1);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM glossary_term t JOIN glossary_set s ON s.id=t.set_id WHERE "
                      "s.name='Umum' AND t.term IN ('Daun','Akar')"),
              2);
}

}  // namespace
}  // namespace tk
