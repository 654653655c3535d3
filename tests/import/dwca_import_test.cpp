// The Darwin Core Archive import on a real project with archives the tests
// zip themselves: the descriptor's attributes, the core and its passes, the
// two extensions it reads, a second import of the same archive, and every
// refusal leaving the project as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "import/delimited_stream.h"
#include "import/dwca_import.h"
#include "import/zip_archive.h"
#include "jobs/job.h"
#include "repo/taxon_writes.h"
#include "support/table_files.h"
#include "support/test_project.h"

namespace tk {
namespace {

using testing::TestProject;
using Members = std::vector<std::pair<std::string, std::string>>;

// Because this is a raw string, the core's \t reaches the parser as a backslash and a letter, not
// as a tab. Kingdom has a default but no index, so its value can't come from a column. The
// Description extension names no delimiter and relies on the tab fallback. The Distribution
// extension points at a member that the archive lacks, which must not stop the import.
constexpr const char* kMeta = R"(<?xml version="1.0" encoding="UTF-8"?>
<archive xmlns="http://rs.tdwg.org/dwc/text/" metadata="eml.xml">
  <core encoding="UTF-8" fieldsTerminatedBy="\t" linesTerminatedBy="\n" fieldsEnclosedBy="" ignoreHeaderLines="1" rowType="http://rs.tdwg.org/dwc/terms/Taxon">
    <files><location>taxon.txt</location></files>
    <id index="0"/>
    <field index="1" term="http://rs.tdwg.org/dwc/terms/scientificName"/>
    <field index="2" term="http://rs.tdwg.org/dwc/terms/scientificNameAuthorship"/>
    <field index="3" term="http://rs.tdwg.org/dwc/terms/taxonRank"/>
    <field index="4" term="http://rs.tdwg.org/dwc/terms/parentNameUsageID"/>
    <field index="5" term="http://rs.tdwg.org/dwc/terms/acceptedNameUsageID"/>
    <field index="6" term="http://rs.tdwg.org/dwc/terms/taxonomicStatus"/>
    <field term="http://rs.tdwg.org/dwc/terms/kingdom" default="Plantae"/>
  </core>
  <extension fieldsTerminatedBy="," fieldsEnclosedBy="&quot;" ignoreHeaderLines="1" rowType="http://rs.gbif.org/terms/1.0/VernacularName">
    <files><location>vernacular.csv</location></files>
    <coreid index="0"/>
    <field index="1" term="http://rs.tdwg.org/dwc/terms/vernacularName"/>
    <field index="2" term="http://purl.org/dc/terms/language"/>
  </extension>
  <extension ignoreHeaderLines="0" rowType="http://rs.gbif.org/terms/1.0/Description">
    <files><location>description.txt</location></files>
    <coreid index="0"/>
    <field index="1" term="http://purl.org/dc/terms/description"/>
    <field index="2" term="http://purl.org/dc/terms/type"/>
  </extension>
  <extension rowType="http://rs.gbif.org/terms/1.0/Distribution">
    <files><location>not-in-the-archive.txt</location></files>
    <coreid index="0"/>
  </extension>
</archive>
)";

// The seven rows take different paths: 1 to 3 form a parent chain, 4 is a synonym of 3, 5 has no
// name, 6 has a parent id that isn't in the core, and 7 is a synonym without an accepted id. Row 3
// gives its own id as the accepted one and must still become a taxon.
const char* kTaxa =
    "id\tname\tauthor\trank\tparent\taccepted\tstatus\n"
    "1\tNepenthaceae\t\tfamily\t\t\taccepted\n"
    "2\tNepenthes\t\tgenus\t1\t\taccepted\n"
    "3\tNepenthes gracilis Korth.\tKorth.\tspecies\t2\t3\taccepted\n"
    "4\tNepenthes angustifolia Mast.\tMast.\tspecies\t\t3\tsynonym\n"
    "5\t\t\tspecies\t\t\t\n"
    "6\tNepenthes ampullaria\t\tspecies\t99\t\taccepted\n"
    "7\tNepenthes mirabilis\t\tspecies\t\t\tHeterotypicSynonym\n";

// The quoted cells hold a comma and doubled quotes, which come out right only if the extension's
// own enclosure is used, since the core declares none. Id 42 has no core row and ends up among the
// unmatched.
const char* kVernacular =
    "coreid,name,lang\n"
    "3,\"Kantong semar, ramping\",id\n"
    "3,\"Slender \"\"pitcher\"\"\",en\n"
    "42,orphan,id\n";

// There is no header line here, in agreement with ignoreHeaderLines="0". Two rows share a taxon
// and a type, one plain text and one markup, so that merging, escaping and the removal of the
// script element are seen together. The last row leaves its type empty.
const char* kDescriptions =
    "3\tTumbuh di tanah & rawa\tdistribution\n"
    "3\t<p>Daun <b>ramping</b></p><script>x</script>\tdistribution\n"
    "2\tTanpa jenis\t\n";

// A fresh project with helpers that zip an archive into its folder and run the import on it. Tests
// that need an empty taxon table, or that import the same name repeatedly, build a new desk for
// each run.
struct DwcaDesk {
    TestProject p;
    // Shared by the runs that go through run_ok and run_err, so once its cancel flag is set, later
    // runs on the same desk would be cancelled too.
    JobCtx ctx = job_ctx_new("Impor Darwin Core Archive", 1, std::make_shared<SilentJobSink>());

    std::string archive(const std::string& name, const Members& members) {
        auto path = p.dir() / name;
        testing::zip_write(path, members);
        return path.string();
    }
    std::string standard() {
        return archive("checklist.zip", {{"meta.xml", kMeta},
                                         {"taxon.txt", kTaxa},
                                         {"vernacular.csv", kVernacular},
                                         {"description.txt", kDescriptions}});
    }
    // The report goes through its text form before it is returned. A failed import is recorded as
    // a test failure but doesn't stop the test; the caller then gets an empty Json and its own
    // checks still run.
    Json run_ok(const std::string& path) {
        auto r = dwca_import_run(p.conn(), path, ctx);
        EXPECT_TRUE(r) << r.error().text();
        return r ? Json::parse(r->dump()) : Json();
    }
    // An import that succeeds against expectation gives an empty string, so a comparison with the
    // expected message fails as well.
    std::string run_err(const std::string& path) {
        auto r = dwca_import_run(p.conn(), path, ctx);
        EXPECT_FALSE(r);
        return r ? "" : r.error().text();
    }
    int64_t n(const std::string& sql) { return p.count(sql); }
};

TEST(DwcaImport, TaxonCoreWithVernacularAndDescriptionExtensions) {
    DwcaDesk d;
    const auto path = d.standard();
    // The seven core rows add up as 4 created, 1 skipped (no name), 1 synonym and 1 unmatched (row
    // 7). The second unmatched row is the vernacular name for id 42; the other two vernacular rows
    // and the three descriptions find their taxon.
    Json first = d.run_ok(path);
    // Keys in the order the import screen lists them.
    EXPECT_EQ(first.dump(),
              R"({"created":4,"descriptions":3,"skipped":1,"synonyms":1,"unmatchedRows":2,"vernacular":2})");
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon"), 4);
    // The authorship is cut off the name and kept on its own; the parent
    // chain follows the identifiers; the default term fills every row.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon t JOIN taxon g ON g.id=t.parent_id JOIN taxon f ON f.id=g.parent_id "
                  "WHERE t.scientific_name='Nepenthes gracilis' AND t.authorship='Korth.' AND "
                  "g.scientific_name='Nepenthes' AND f.scientific_name='Nepenthaceae' AND t.kingdom='Plantae'"),
              1);
    // An unknown parent id leaves the taxon at the root; any status holding
    // "synonym" that has no accepted id names the row with an empty id.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE scientific_name='Nepenthes ampullaria' AND parent_id IS NULL"), 1);
    // The status is written HeterotypicSynonym, so the search for "synonym" has to ignore case.
    // Without an accepted taxon to hang on, the name is stored neither as a taxon nor as an
    // alternative name.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM alt_name WHERE name='Nepenthes mirabilis'"), 0);
    // A synonym gets no taxon of its own. It hangs on the taxon its accepted id leads to, with the
    // authorship cut off the name just as for accepted names.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM alt_name a JOIN taxon t ON t.id=a.taxon_id WHERE "
                  "t.scientific_name='Nepenthes gracilis' AND a.name='Nepenthes angustifolia' AND "
                  "a.authorship='Mast.' AND a.name_type='synonym' AND a.source='DwC-A'"),
              1);
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM alt_name WHERE name_type='vernacular' AND "
                  "name IN ('Kantong semar, ramping', 'Slender \"pitcher\"')"),
              2);
    // Both rows typed "distribution" must share one topic, created once and then found again.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM topic WHERE title='distribution' AND dwc_term='distribution'"), 1);
    // Both descriptions land in one text in file order. The plain one is escaped and wrapped in a
    // paragraph, while the markup keeps its tags but loses the script element together with its
    // content.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon_topic c JOIN topic o ON o.id=c.topic_id WHERE o.title='distribution' "
                  "AND c.html='<p>Tumbuh di tanah &amp; rawa</p><p>Daun <b>ramping</b></p>'"),
              1);
    // A description without a type is filed under the topic "general".
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon_topic c JOIN topic o ON o.id=c.topic_id WHERE o.title='general' "
                  "AND c.html='<p>Tanpa jenis</p>'"),
              1);
    // The run leaves one log entry, and its number is that of the taxa created, not of the rows
    // read.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM change_log WHERE action='impor' AND summary='Impor DwC-A: 4 entitas baru'"),
              1);
    // Vernacular names arrive after the core, so the index must be brought up to date once the
    // extensions are in, or a search would miss them.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM search_index WHERE names LIKE '%Kantong semar%'"), 1);

    // The same archive again: nothing new, no duplicate names (the counters
    // still count them), every description appended once more.
    Json second = d.run_ok(path);
    // Skipped rises from 1 to 5: the nameless row again, plus the four taxa that now exist
    // already.
    EXPECT_EQ(second.dump(),
              R"({"created":0,"descriptions":3,"skipped":5,"synonyms":1,"unmatchedRows":2,"vernacular":2})");
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon"), 4);
    // One synonym and two vernacular names, the same three as after the first run.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM alt_name"), 3);
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon_topic c JOIN topic o ON o.id=c.topic_id WHERE o.title='general' "
                  "AND c.html='<p>Tanpa jenis</p><p>Tanpa jenis</p>'"),
              1);
}

TEST(DwcaImport, DescriptorAttributesReadAsArchivesWriteThem) {
    // Builds a descriptor around the given core attributes. The rest tests leniency: the location
    // is padded with blanks, the id index carries a plus sign, index -1 means no column but keeps
    // its default, and a field with neither index nor default leaves no trace. Terms are cut down
    // to what follows the last # or /.
    auto meta = [](const std::string& core_attrs) {
        return "<archive><core rowType=\"Taxon\" " + core_attrs +
               "><files><location> t.txt </location></files><id index=\"+2\"/>"
               "<field index=\"1\" default=\"never\" term=\"x#scientificName\"/>"
               "<field index=\"-1\" default=\"d\" term=\"x/rank\"/><field term=\"a/b\"/></core></archive>";
    };
    struct Case {
        const char* attrs;
        char delimiter;
        std::optional<char> enclosure;
        bool header;
    };
    // The first case spells the tab as a backslash and a letter, the second holds a real tab
    // character, and both must give a tab. An empty or absent delimiter also falls back to tab,
    // and an empty enclosure means none. For the header, an absent attribute or "0" means no
    // header line, while "1", "2", "10" and even an empty value mean there is one.
    const Case cases[] = {
        {R"(fieldsTerminatedBy="\t")", '\t', std::nullopt, false},
        {"fieldsTerminatedBy=\"\t\" ignoreHeaderLines=\"0\"", '\t', std::nullopt, false},
        {R"(fieldsTerminatedBy="" ignoreHeaderLines="1")", '\t', std::nullopt, true},
        {R"(fieldsTerminatedBy="," fieldsEnclosedBy="&quot;" ignoreHeaderLines="2")", ',', '"', true},
        {R"(fieldsEnclosedBy="" ignoreHeaderLines="")", '\t', std::nullopt, true},
        {R"(ignoreHeaderLines="10")", '\t', std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto m = dwca_meta_parse(meta(c.attrs));
        ASSERT_TRUE(m) << c.attrs << ": " << m.error().text();
        EXPECT_EQ(m->core.delimiter, c.delimiter) << c.attrs;
        EXPECT_EQ(m->core.enclosure, c.enclosure) << c.attrs;
        EXPECT_EQ(m->core.header_line, c.header) << c.attrs;
        EXPECT_EQ(m->core.location, "t.txt");
        EXPECT_EQ(m->core.id_column, 2u);
        // The scientificName field has both an index and a default and so appears in both maps;
        // rank, with its negative index, appears only among the defaults.
        EXPECT_EQ(m->core.term_columns, (std::map<std::string, size_t>{{"scientificName", 1}}));
        EXPECT_EQ(m->core.term_defaults,
                  (std::map<std::string, std::string>{{"rank", "d"}, {"scientificName", "never"}}));
    }
    // A default stands where the column is empty as well as where there is
    // no column.
    DwcaFileSpec spec = dwca_meta_parse(meta(""))->core;
    // Column 1 exists in this row but is empty, so the default steps in. The next line shows a
    // filled cell winning over it, and the last one a term that has no column at all.
    EXPECT_EQ(dwca_row_value({"a", ""}, spec, "scientificName"), "never");
    EXPECT_EQ(dwca_row_value({"a", "Nepenthes"}, spec, "scientificName"), "Nepenthes");
    EXPECT_EQ(dwca_row_value({"a"}, spec, "rank"), "d");
}

TEST(DwcaImport, RefusalsLeaveTheProjectAsItWas) {
    DwcaDesk d;
    // The archive element is left open on purpose, and each case that uses this text adds the
    // closing tag itself.
    const std::string core =
        R"(<archive><core rowType="Taxon" ignoreHeaderLines="0"><files><location>t.txt</location></files>)"
        R"(<field index="1" term="http://rs.tdwg.org/dwc/terms/scientificName"/></core>)";
    struct Case {
        Members members;
        std::string error;
    };
    const std::vector<Case> cases = {
        // The one folder holding meta.xml holds the data files too.
        {{{"sub/meta.xml", core + "</archive>"}, {"t.txt", "1\n"}}, "Berkas sub/t.txt tidak ada di arsip"},
        {{{"a/meta.xml", core + "</archive>"}, {"b/meta.xml", core + "</archive>"}, {"c/meta.xml", ""}},
         "meta.xml tidak ditemukan dalam arsip: ada 3 folder yang masing-masing berisi meta.xml (a/meta.xml, "
         "b/meta.xml, …); satu arsip hanya boleh memuat satu"},
        {{{"a/b/meta.xml", core + "</archive>"}}, "meta.xml tidak ditemukan dalam arsip"},
        {{{"meta.xml", "<archive><core></extension></archive>"}},
         "meta.xml tidak bisa dibaca: XML tidak valid pada baris 1 kolom 16: tag penutup </extension> tidak cocok "
         "dengan tag pembuka <core>"},
        {{{"meta.xml", "<archive><extension rowType=\"Taxon\"></extension></archive>"}},
         "meta.xml tidak memiliki elemen <core>"},
        {{{"meta.xml", "<archive><core rowType=\"http://rs.tdwg.org/dwc/terms/Occurrence\"></core></archive>"}},
         "Arsip ini berisi catatan okurensi (inti Occurrence), bukan daftar takson: impor arsip ini lewat "
         "\"Okurensi (Excel / CSV)\" di layar Impor data, yang membacanya menurut meta.xml"},
        {{{"meta.xml", "<archive><core rowType=\"http://rs.tdwg.org/dwc/terms/Event\"></core></archive>"}},
         "Arsip ini berinti Event, bukan Taxon: saat ini hanya arsip berinti Taxon (checklist) yang didukung, dan "
         "arsip berinti Occurrence lewat impor okurensi"},
        {{{"meta.xml", "<archive>\xFF</archive>"}}, "meta.xml bukan teks UTF-8 yang sah"},
        {{{"meta.xml", core + "</archive>"}}, "Berkas t.txt tidak ada di arsip"},
        // Real Taxon-core archives without names exist; every row would be skipped.
        {{{"meta.xml", "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files>"
                       "<field index=\"1\" term=\"http://rs.tdwg.org/dwc/terms/vernacularName\"/></core></archive>"},
          {"t.txt", "1\tKantong semar\n"}},
         "Inti arsip tidak memiliki kolom scientificName, jadi tidak ada takson yang bisa diimpor: meta.xml tidak "
         "memetakan istilah http://rs.tdwg.org/dwc/terms/scientificName ke kolom mana pun"},
        {{{"meta.xml", "<archive><core rowType=\"Taxon\"><files><location> </location></files>"
                       "<field index=\"1\" term=\"scientificName\"/></core></archive>"}},
         "meta.xml tidak menyebut berkas data untuk Taxon: elemen <location> kosong atau tidak terbaca"},
        // An entity the descriptor never declares stays as written.
        {{{"meta.xml", "<archive><core rowType=\"Taxon\"><files><location>&bogus;</location></files>"
                       "<field index=\"1\" term=\"scientificName\"/></core></archive>"}},
         "Berkas &bogus; tidak ada di arsip"},
        {{{"meta.xml", core + "</archive>"}, {"t.txt", "1\nok\n\xC3\x28\n"}},
         "Gagal membaca t.txt dari arsip: baris 3 bukan teks UTF-8 yang sah"},
        {{{"meta.xml", core + "</archive>"}, {"t.txt", "1\tNepenthes gracilis\n"}},
         ""},  // replaced below: a handled extension that is missing rolls back
    };
    // The loop stops before the last entry, which is only a placeholder; that situation is run on
    // its own below with a different descriptor.
    for (size_t i = 0; i + 1 < cases.size(); ++i) {
        auto path = d.archive("bad" + std::to_string(i) + ".zip", cases[i].members);
        EXPECT_EQ(d.run_err(path), cases[i].error) << i;
    }

    // The core is good and its one taxon could be stored, so the final count of zero holds only if
    // the failing extension takes the core's rows back with it. A missing file is fatal here
    // because vernacular names are an extension the import reads, unlike the Distribution one in
    // kMeta.
    const std::string with_missing_extension =
        "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files>"
        "<field index=\"1\" term=\"scientificName\"/></core>"
        "<extension rowType=\"http://rs.gbif.org/terms/1.0/VernacularName\"><files><location>v.txt</location></files></extension></archive>";
    auto rolled = d.archive("rolled.zip", {{"meta.xml", with_missing_extension}, {"t.txt", "1\tNepenthes gracilis\n"}});
    EXPECT_EQ(d.run_err(rolled), "Berkas v.txt tidak ada di arsip");

    // The quote opened in row 1 swallows the rest of the file. The import must ask the parser to
    // treat that as an error, since the parser's default would accept it and quietly turn two rows
    // into one.
    auto quote = d.archive("quote.zip", {{"meta.xml", "<archive><core rowType=\"Taxon\" fieldsEnclosedBy='\"'>"
                                                      "<files><location>t.txt</location></files>"
                                                      "<field index=\"1\" term=\"scientificName\"/></core></archive>"},
                                         {"t.txt", "1\t\"open\n2\tx\n"}});
    EXPECT_EQ(d.run_err(quote), "Gagal membaca t.txt dari arsip: tanda kutip yang dibuka pada baris 1 tidak pernah ditutup");

    testing::write_file(d.p.dir() / "plain.zip", "not a zip at all");
    // Only the start of the message is compared; what follows it is detail that this test doesn't
    // fix. The same goes for the absent file.
    EXPECT_TRUE(d.run_err((d.p.dir() / "plain.zip").string()).starts_with("Bukan berkas ZIP yang valid: "));
    EXPECT_TRUE(d.run_err((d.p.dir() / "absent.zip").string())
                    .starts_with("Gagal membuka " + (d.p.dir() / "absent.zip").string() + ": "));

    // A descriptor that inflates past its cap is refused before it is held.
    auto huge = d.archive("huge.zip", {{"meta.xml", "<archive>" + std::string(kDwcaMetaMaxBytes, ' ') + "</archive>"}});
    EXPECT_EQ(d.run_err(huge), "meta.xml tidak bisa dibaca: bagian \"meta.xml\" lebih dari 16 MiB");

    // One desk served all the refusals above, so these two counts cover every one of them at once.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon"), 0);
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM change_log WHERE action='impor'"), 0);
}

// A descriptor is read in the encoding it declares; one cut short, or one
// declaring entities of its own, is refused and nothing is imported.
TEST(DwcaImport, TheDescriptorIsReadAsItDeclaresOrRefusedWhole) {
    DwcaDesk d;
    // The location holds the single byte F3 while the archive lists the member under its UTF-8
    // name. The file is found only if the descriptor is converted before its paths are used. The
    // default value with byte FC shows the same for text that ends up in the database.
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><archive><core rowType=\"Taxon\"><files>"
        "<location>tax\xf3n.txt</location></files><field index=\"1\" term=\"scientificName\"/>"
        "<field term=\"taxonRemarks\" default=\"Dicatat oleh M\xfcller\"/></core></archive>";
    auto read = d.archive("latin1.zip", {{"meta.xml", latin1}, {"tax\xc3\xb3n.txt", "1\tNepenthes gracilis\n"}});
    EXPECT_EQ(d.run_ok(read)["created"], 1);
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE scientific_name='Nepenthes gracilis' AND "
                  "description='Dicatat oleh M\xc3\xbcller'"),
              1);

    const std::string meta =
        "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files>"
        "<field index=\"1\" term=\"scientificName\"/></core></archive>";
    struct Case {
        std::string meta, error;
    };
    // The first descriptor is cut right after </core>, 7 being the length of that tag. It has
    // everything an import needs, and still the unclosed archive element must be enough to refuse
    // it.
    const std::vector<Case> cases = {
        {meta.substr(0, meta.find("</core>") + 7),
         "meta.xml tidak bisa dibaca: dokumen XML terpotong: elemen <archive> tidak ditutup"},
        {"<!DOCTYPE archive [<!ENTITY t SYSTEM \"file:///etc/passwd\">]>" + meta,
         "meta.xml tidak bisa dibaca: dokumen mendeklarasikan entitas sendiri (<!ENTITY t>); entitas seperti itu "
         "tidak dibaca, karena bisa membaca berkas lain atau membengkak tanpa batas"},
    };
    // These archives carry a different species from the one imported above, so the count after the
    // loop can tell a leaked row from the legitimate one.
    for (const auto& c : cases) {
        auto path = d.archive("bad.zip", {{"meta.xml", c.meta}, {"t.txt", "2\tNepenthes ampullaria\n"}});
        EXPECT_EQ(d.run_err(path), c.error) << c.meta;
    }
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE scientific_name='Nepenthes ampullaria'"), 0);
}

TEST(DwcaImport, AnArchiveZippedInsideAFolderIsReadFromThatFolder) {
    DwcaDesk d;
    // The locations in meta.xml don't name the folder, so they must be resolved against the place
    // where meta.xml was found. The __MACOSX entry must not be taken for a second descriptor,
    // which would make the archive ambiguous. The expected report is the one the flat archive
    // gives.
    auto path = d.archive("folder.zip", {{"Flora Uji/meta.xml", kMeta},
                                         {"Flora Uji/taxon.txt", kTaxa},
                                         {"Flora Uji/vernacular.csv", kVernacular},
                                         {"Flora Uji/description.txt", kDescriptions},
                                         {"__MACOSX/Flora Uji/._meta.xml", "\x00\x05"}});
    EXPECT_EQ(d.run_ok(path).dump(),
              R"({"created":4,"descriptions":3,"skipped":1,"synonyms":1,"unmatchedRows":2,"vernacular":2})");
}

// Nothing an archive holds goes without a word: rows of the extensions the
// import has no place for, and rows linked to no taxon of the core, are
// counted each under their own key.
TEST(DwcaImport, RowsItDoesNotReadAreCountedUnderOneKeyThatSaysSo) {
    DwcaDesk d;
    // The header argument comes before the file in the format call because ignoreHeaderLines is
    // written ahead of the location, although the lambda takes them the other way round.
    auto ext = [](const char* type, const char* file, const char* header) {
        return fmt::format("<extension rowType=\"http://rs.gbif.org/terms/1.0/{}\" ignoreHeaderLines=\"{}\">"
                           "<files><location>{}</location></files><coreid index=\"0\"/></extension>",
                           type, header, file);
    };
    // Distribution appears twice: once with a file whose rows are counted, and once with a file
    // the archive lacks, which adds nothing and doesn't fail the run. MeasurementOrFact has no key
    // of its own and goes to otherRows.
    const std::string meta =
        "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files><id index=\"0\"/>"
        "<field index=\"1\" term=\"scientificName\"/><field index=\"2\" term=\"acceptedNameUsageID\"/></core>" +
        ext("Multimedia", "m.txt", "1") + ext("Reference", "r.txt", "0") + ext("Distribution", "d.txt", "0") +
        "<extension rowType=\"http://rs.tdwg.org/dwc/terms/Occurrence\"><files><location>o.txt</location></files>"
        "<coreid index=\"0\"/></extension>" +
        ext("MeasurementOrFact", "f.txt", "0") +
        "<extension rowType=\"http://rs.gbif.org/terms/1.0/Description\"><files><location>x.txt</location></files>"
        "<coreid index=\"0\"/><field index=\"1\" term=\"http://purl.org/dc/terms/description\"/></extension>" +
        "<extension rowType=\"http://rs.gbif.org/terms/1.0/Distribution\"><files><location>hilang.txt</location>"
        "</files></extension></archive>";
    // The media file has four lines, one of them a header, hence 3. Rafflesia titan points at
    // accepted id 99, which isn't in the core, so it becomes no taxon and counts as unmatched even
    // without a status column. With the description for id 7 that makes the two unmatched rows.
    auto path = d.archive("extensions.zip", {{"meta.xml", meta},
                                             {"t.txt", "1\tRafflesia arnoldii\t\n2\tRafflesia titan\t99\n"},
                                             {"m.txt", "coreid\n1\n1\n1\n"},
                                             {"r.txt", "1\tBuku\n"},
                                             {"d.txt", "1\tJawa\n1\tSumatra\n"},
                                             {"o.txt", "1\ta\n1\tb\n1\tc\n1\td\n"},
                                             {"f.txt", "1\t3 m\n"},
                                             {"x.txt", "1\tBunga besar\n7\tTanpa takson\n"}});
    // Run directly and not through run_ok, because dwca_report_words below takes the report
    // itself, not a copy parsed back from text.
    auto r = dwca_import_run(d.p.conn(), path, d.ctx);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->dump(), R"({"created":1,"descriptions":1,"notImported":{"distribution":2,"multimedia":3,)"
                         R"("occurrences":4,"otherRows":1,"references":1},"skipped":0,"synonyms":0,)"
                         R"("unmatchedRows":2,"vernacular":0})");
    EXPECT_EQ(dwca_report_words(*r),
              "Tidak diimpor: 4 baris okurensi, 3 baris media, 1 baris referensi, 2 baris sebaran, 1 baris ekstensi "
              "lain; impor ini hanya membaca takson, nama umum dan deskripsi (okurensi lewat impor okurensi)\n"
              "2 baris ekstensi tidak diimpor karena tidak merujuk takson mana pun di inti arsip\n");
    // A report with neither unread nor unmatched rows gives no text, so a caller can show the
    // result as it is.
    EXPECT_EQ(dwca_report_words(OrderedJson{{"created", 1}}), "");
}

// Writes the byte order mark FF FE and then each code unit low byte first. The mark matters: the
// descriptor says just "UTF-16", which leaves the byte order open. Surrogate pairs would pass
// unchanged, since units are copied one by one.
std::string utf16le(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Data files in the encodings their descriptor declares, read as such; one
// ICU does not know is refused naming it, and nothing is imported.
TEST(DwcaImport, DataFilesAreReadInTheEncodingTheyDeclare) {
    // A null error means the import must succeed; otherwise it holds the full message expected.
    struct Case {
        const char* encoding;
        std::string taxa;
        std::string vernacular;
        const char* error;
    };
    // Bytes 97 and 80 are a dash and the euro sign in windows-1252 but control characters in
    // ISO-8859-1, so the first case fails if the two are treated alike. Its literal is split after
    // \x97 because the letters b and e that follow are hexadecimal digits and would be read as
    // part of the escape.
    const Case cases[] = {
        {"windows-1252",
         "1\tBegonia hernandioides\ttepi\x97"
         "bergerigi \x80\n",
         "1\tBegonia caf\xE9\n", nullptr},
        {"ISO-8859-1", "1\tBegonia hernandioides\ttepi\xE9\n", "1\tBegonia caf\xE9\n", nullptr},
        {"UTF-16", utf16le(u"1\tBegonia hernandioides\ttepi\u00E9\r\n"), utf16le(u"1\tBegonia caf\u00E9\n"), nullptr},
        {"x-tidak-ada", "1\tBegonia hernandioides\t\n", "",
         "Gagal membaca t.txt dari arsip: pengodean x-tidak-ada tidak dikenal"},
    };
    for (const auto& c : cases) {
        // A new project for each encoding: the species is the same each time, and in a shared
        // project the later rows would be skipped as already present.
        DwcaDesk d;
        // The encoding is put on the core and on the extension separately, as each file is read by
        // its own declaration.
        const std::string meta = fmt::format(
            "<archive><core rowType=\"Taxon\" encoding=\"{0}\"><files><location>t.txt</location></files>"
            "<id index=\"0\"/><field index=\"1\" term=\"scientificName\"/><field index=\"2\" term=\"taxonRemarks\"/>"
            "</core><extension encoding=\"{0}\" rowType=\"http://rs.gbif.org/terms/1.0/VernacularName\"><files>"
            "<location>v.txt</location></files><coreid index=\"0\"/><field index=\"1\" term=\"vernacularName\"/>"
            "</extension></archive>",
            c.encoding);
        auto path = d.archive("enc.zip", {{"meta.xml", meta}, {"t.txt", c.taxa}, {"v.txt", c.vernacular}});
        if (c.error) {
            EXPECT_EQ(d.run_err(path), c.error);
            EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon"), 0) << c.encoding;
            continue;
        }
        d.run_ok(path);
        // The expected text is UTF-8 whatever the file was written in, because that is what the
        // database must hold.
        const std::string remark =
            std::string(c.encoding) == "windows-1252" ? "tepi\u2014bergerigi \u20AC" : "tepi\u00E9";
        EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Begonia hernandioides' AND description = '" +
                      remark + "'"),
                  1)
            << c.encoding;
        EXPECT_EQ(d.n("SELECT COUNT(*) FROM alt_name WHERE name = 'Begonia caf\u00E9'"), 1) << c.encoding;
    }
}

// A default fills the cells its column leaves empty; a descriptor that
// puts a term beyond every row is refused, and rows narrower than the
// descriptor are counted.
TEST(DwcaImport, DefaultsFillEmptyCellsAndTheDescriptorMustFitTheRows) {
    const std::string fields =
        "<field index=\"1\" term=\"scientificName\"/><field index=\"2\" term=\"kingdom\" default=\"Plantae\"/>";
    // Completes the core with extra fields, so the good and the broken descriptor differ only in
    // what is passed in.
    auto meta = [&](const std::string& more) {
        return "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files><id index=\"0\"/>" + fields +
               more + "</core></archive>";
    };
    {
        DwcaDesk d;
        // Row 1 has an empty third cell, row 2 fills it, and row 3 stops after two cells. Rows 1
        // and 3 take the default, giving two Plantae, but only row 3 counts as short.
        auto path = d.archive("k.zip", {{"meta.xml", meta("")},
                                        {"t.txt", "1\tRafflesia arnoldii\t\n2\tAmanita muscaria\tFungi\n3\tShorea\n"}});
        Json r = d.run_ok(path);
        EXPECT_EQ(r["created"], 3);
        EXPECT_EQ(r["shortRows"], 1);
        EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE kingdom = 'Plantae'"), 2);
        EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE kingdom = 'Fungi'"), 1);
    }
    {
        DwcaDesk d;
        // Indexes start at 0 and the message counts from 1, so index 9 is reported as column 10.
        // The widest row has 3 cells, which means the term could never have a value. That is
        // refused, whereas a single narrow row is merely counted.
        auto path = d.archive("rusak.zip", {{"meta.xml", meta("<field index=\"9\" term=\"family\"/>")},
                                            {"t.txt", "1\tRafflesia arnoldii\t\n"}});
        EXPECT_EQ(d.run_err(path),
                  "meta.xml tidak cocok dengan t.txt: istilah family ditaruh di kolom 10, padahal baris berkas itu "
                  "paling banyak 3 kolom: deskriptor arsip rusak; perbaiki indeks kolom di meta.xml");
        EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon"), 0);
    }
}

TEST(DwcaImport, MemberCapCountsInflatedBytesNotTheHeader) {
    testing::TempDir dir;
    testing::zip_write(dir / "a.zip", {{"t.txt", std::string(5000, 'x')}});
    auto zip = ZipArchive::open((dir / "a.zip").string());
    ASSERT_TRUE(zip);
    // Apart from the location the spec keeps its defaults, which is enough to read a member's rows
    // without a descriptor.
    DwcaFileSpec spec;
    spec.location = "t.txt";
    // The limit is inclusive: 5000 bytes pass a cap of 5000.
    EXPECT_TRUE(dwca_member_rows(*zip, spec, 5000));
    auto over = dwca_member_rows(*zip, spec, 4096);
    ASSERT_FALSE(over);
    // The message gives the cap in whole MiB, so 4096 bytes come out as 0.
    EXPECT_EQ(over.error().text(), "Gagal membaca t.txt dari arsip: bagian \"t.txt\" lebih dari 0 MiB");
}

// Archives of a few megabytes whose data file inflates far beyond what any
// checklist holds, or into NUL bytes: refused while the member inflates (the
// NUL at once), before its rows are made, and the project stays as it was.
TEST(DwcaImport, ABombIsRefusedAsItInflates) {
    struct Case {
        const char* name;
        uint64_t size;
        std::string pattern;
        std::string error;
    };
    // The first member runs 8 MiB past the member cap with rows that are valid in themselves, so
    // size alone must stop it. The second is 4 MiB longer than the longest row allowed and has no
    // line end, yet the error must name the NUL character and not the row length, which shows that
    // the NUL is noticed first.
    const Case cases[] = {
        {"rows", kDwcaMemberMaxBytes + (uint64_t{8} << 20), "9\tNepenthes gracilis Korth.\tKorth.\tspecies\t\t\t\n",
         "Gagal membaca taxon.txt dari arsip: bagian \"taxon.txt\" lebih dari 256 MiB"},
        {"NUL", kDelimitedRowMaxBytes + (uint64_t{4} << 20), std::string(1, '\0'),
         "Gagal membaca taxon.txt dari arsip: Baris 1 berisi karakter NUL: berkas ini bukan tabel teks, atau rusak"},
    };
    for (const auto& c : cases) {
        DwcaDesk d;
        const auto path = d.p.dir() / "bom.zip";
        testing::zip_write_with_repeats(path, {{"meta.xml", kMeta}}, "taxon.txt", c.size, c.pattern);
        // Makes sure the test is what it claims to be: the file on disk has to be under a
        // hundredth of the inflated size. For the first case that is 264 MiB against less than
        // 2.64 MiB.
        EXPECT_LT(std::filesystem::file_size(path), c.size / 100) << c.name;
        EXPECT_EQ(d.run_err(path.string()), c.error) << c.name;
        EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon"), 0) << c.name;
        EXPECT_EQ(d.n("SELECT COUNT(*) FROM change_log WHERE action='impor'"), 0) << c.name;
    }
}

// Checklists of field surveys hold unnamed morphospecies; each stays a
// species of its own instead of every row being skipped onto the genus.
TEST(DwcaImport, MorphospeciesAreTaxaOfTheirOwn) {
    DwcaDesk d;
    const std::string meta =
        "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files><id index=\"0\"/>"
        "<field index=\"1\" term=\"scientificName\"/><field index=\"2\" term=\"parentNameUsageID\"/></core></archive>";
    // Identifiers are plain text, so "g" serves as well as a number. The last name is written
    // without dot or blank and must stay apart from "Ficus sp. 1".
    auto path = d.archive("morfo.zip", {{"meta.xml", meta},
                                       {"t.txt", "g\tFicus\t\n1\tFicus sp. 1\tg\n2\tFicus sp. 2\tg\n3\tFicus sp1\tg\n"}});
    Json r = d.run_ok(path);
    EXPECT_EQ(r["created"], 4);
    EXPECT_EQ(r["skipped"], 0);
    // The core has no rank column, so the rank "species" has to come from the name itself. The
    // empty authorship shows that "sp. 1" isn't mistaken for an author.
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon t JOIN taxon g ON g.id=t.parent_id WHERE g.scientific_name='Ficus' "
                  "AND t.rank='species' AND t.authorship='' AND t.scientific_name IN ('Ficus sp. 1','Ficus sp. 2','Ficus sp1')"),
              3);
}

// Sets the cancel flag at the first progress report: the import is then
// stopped inside its rows.
class CancelAtFirstReport : public JobSink {
public:
    // Must be set before the job runs, because emit uses it without a check.
    std::shared_ptr<std::atomic<bool>> flag;
    void emit(const JobUpdate&) override { flag->store(true); }
};

TEST(DwcaImport, ACancelEndsTheRunAsACancelAndWritesNothing) {
    DwcaDesk d;
    const std::string path = d.standard();
    {
        // Given while the rows are counted.
        d.ctx.cancel->store(true);
        // This sets the desk's own flag for good, so the second run below brings a context of its
        // own.
        EXPECT_EQ(d.run_err(path), job_cancelled().text());
    }
    {
        // Seen among the rows: a cancel, not a failure to read the member.
        auto sink = std::make_shared<CancelAtFirstReport>();
        // The context needs the sink when it is made, while the flag exists only once the context
        // does. Hence the sink is created first and given its flag afterwards.
        JobCtx ctx = job_ctx_new("Impor Darwin Core Archive", 2, sink);
        sink->flag = ctx.cancel;
        auto r = dwca_import_run(d.p.conn(), path, ctx);
        ASSERT_FALSE(r);
        // The text must be the bare cancel message, without the "Gagal membaca" wrapper that
        // errors met while reading a member get.
        EXPECT_EQ(r.error().text(), job_cancelled().text());
    }
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon"), 0);
}

TEST(DwcaImport, ParentLinksThatWouldCloseALoopAreLeftOut) {
    DwcaDesk d;
    const std::string meta =
        "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files><id index=\"0\"/>"
        "<field index=\"1\" term=\"scientificName\"/><field index=\"2\" term=\"parentNameUsageID\"/>"
        "<field index=\"3\" term=\"taxonRank\"/></core></archive>";
    // Alpha, Beta and Gamma name each other as parents in a ring, and Alpha and Beta each come
    // before their parent in the file, so a parent must be found even if its row is still to come.
    // The links a to b and b to c are made; c to a would close the ring and is dropped. Selfus is
    // the shortest loop, a taxon that is its own parent.
    auto path = d.archive("loop.zip", {{"meta.xml", meta},
                                      {"t.txt", "a\tAlpha\tb\tgenus\nb\tBeta\tc\tgenus\nc\tGamma\ta\tgenus\n"
                                                "s\tSelfus\ts\tgenus\n"}});
    Json r = d.run_ok(path);
    // Dropping a link doesn't drop the taxon: all four are created and the ones without a link
    // stand at the root.
    EXPECT_EQ(r["created"], 4);
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE parent_id IS NOT NULL"), 2);
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE scientific_name='Gamma' AND parent_id IS NULL"), 1);
    EXPECT_EQ(d.n("SELECT COUNT(*) FROM taxon WHERE scientific_name='Selfus' AND parent_id IS NULL"), 1);
}

// A description is markup only when it reads as markup through and through;
// a word in angle brackets or a lone "<" is text and stays on the page.
TEST(DwcaImport, ADescriptionIsMarkupOnlyWhenItParsesAsMarkup) {
    struct Case {
        const char* description;
        const char* html;
    };
    // The decision is made for the text as a whole: in the sixth case one unknown tag is enough to
    // escape even the good paragraph before it. Markup is kept as written, so entities aren't
    // escaped twice and text without a paragraph gets none added. Text that is not markup is
    // escaped and put in one paragraph, including an unfinished tag at the end.
    const Case cases[] = {
        {"Nama <lokal> tidak tercatat", "<p>Nama &lt;lokal&gt; tidak tercatat</p>"},
        {"a < b dan c > d", "<p>a &lt; b dan c &gt; d</p>"},
        {"<p>Satu</p><p>Dua &amp; tiga</p>", "<p>Satu</p><p>Dua &amp; tiga</p>"},
        {"<i>Rafflesia</i> besar<br>merah", "<i>Rafflesia</i> besar<br>merah"},
        {"<p>b &lt;lokal&gt;</p>", "<p>b &lt;lokal&gt;</p>"},
        {"<p>awal</p> lalu <lokal>", "<p>&lt;p&gt;awal&lt;/p&gt; lalu &lt;lokal&gt;</p>"},
        {"panjang 3 <br", "<p>panjang 3 &lt;br</p>"},
    };
    const std::string meta =
        "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files><id index=\"0\"/>"
        "<field index=\"1\" term=\"scientificName\"/></core>"
        "<extension rowType=\"http://rs.gbif.org/terms/1.0/Description\"><files><location>x.txt</location></files>"
        "<coreid index=\"0\"/><field index=\"1\" term=\"http://purl.org/dc/terms/description\"/></extension>"
        "</archive>";
    for (const auto& c : cases) {
        DwcaDesk d;
        auto path = d.archive("d.zip", {{"meta.xml", meta},
                                        {"t.txt", "1\tRafflesia arnoldii\n"},
                                        {"x.txt", std::string("1\t") + c.description + "\n"}});
        d.run_ok(path);
        // There is no WHERE clause because each case has its own project, which should hold a
        // single description. Comparing with a one-element list checks that count as well as the
        // content.
        auto st = d.p.conn().prepare("SELECT html FROM taxon_topic");
        ASSERT_TRUE(st);
        auto html = st->collect([](const db::Stmt& r) { return r.text(0); });
        ASSERT_TRUE(html);
        EXPECT_EQ(*html, std::vector<std::string>{c.html}) << c.description;
    }
}

// Names as checklists write them stay taxa of their own: a subgenus is not
// its genus, nor a section, nor a hybrid genus; a row named only by its
// parts is named by them; a name the project holds with its subgenus is
// found under its canonical name.
TEST(DwcaImport, ChecklistFormsOfNamesKeepTheirOwnTaxa) {
    DwcaDesk d;
    // This taxon is stored with its subgenus in the name. Row 8 gives the same species without it
    // and with an author, and must be matched to this one; that is the single skipped row.
    d.p.exec("INSERT INTO taxon(id, scientific_name, rank) VALUES (50, 'Anopheles (Cellia) stephensi', 'species')");
    const std::string meta =
        "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files><id index=\"0\"/>"
        "<field index=\"1\" term=\"scientificName\"/><field index=\"2\" term=\"genus\"/>"
        "<field index=\"3\" term=\"specificEpithet\"/><field index=\"4\" term=\"infraspecificEpithet\"/>"
        "<field index=\"5\" term=\"taxonRank\"/></core></archive>";
    // Row 2 loses its subgenus because it names a species, while row 3 keeps it because the
    // subgenus is the taxon itself. Row 4 must stay a section and not take the place of the genus
    // in row 5. Row 6 writes the hybrid sign as a plain X. Row 7 has no name and is put together
    // from its parts, with "var." taken from the rank.
    auto path = d.archive("bentuk.zip", {{"meta.xml", meta},
                                         {"t.txt",
                                          "1\tCarabus\t\t\t\tgenus\n"
                                          "2\tCarabus (Megodontus) violaceus Linnaeus, 1758\t\t\t\tspecies\n"
                                          "3\tCarabus (Megodontus)\t\t\t\tsubgenus\n"
                                          "4\tBegonia sect. Platycentrum (Klotzsch) A.DC.\t\t\t\tsection\n"
                                          "5\tBegonia\t\t\t\tgenus\n"
                                          "6\tX Cupressocyparis leylandii\t\t\t\tspecies\n"
                                          "7\t\tFicus\tbenjamina\tnuda\tvariety\n"
                                          "8\tAnopheles stephensi Liston, 1901\t\t\t\tspecies\n"}});
    Json r = d.run_ok(path);
    EXPECT_EQ(r["created"], 7) << r.dump();
    EXPECT_EQ(r["skipped"], 1) << r.dump();
    // Joins name, authorship and rank with bars, so an empty authorship shows up as two bars in a
    // row. Ordering by id gives the order of creation, here that of the file, and id 50 is left
    // out because the test put it there itself.
    auto st = d.p.conn()
                  .prepare(
                      "SELECT scientific_name || '|' || authorship || '|' || rank FROM taxon "
                      "WHERE id <> 50 ORDER BY id")
                  .value();
    std::vector<std::string> got;
    while (st.step().value()) got.push_back(st.text(0).value());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Carabus||genus", "Carabus violaceus|Linnaeus, 1758|species", "Carabus (Megodontus)||subgenus",
                       "Begonia sect. Platycentrum|(Klotzsch) A.DC.|section", "Begonia||genus",
                       "× Cupressocyparis leylandii||species", "Ficus benjamina var. nuda||variety"}));
}

}  // namespace
}  // namespace tk
