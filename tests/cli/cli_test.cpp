/*
 * Drives the program through whole command lines and checks its exit code, standard output and
 * standard error separately. The tests treat 0 as success, 1 as a verb that ran and failed, and 2
 * as a command line refused before any work. Tests that need data first create the sample project
 * in their own temporary directory, run verbs on it, then reopen its database or read the written
 * files to confirm the effect. A few plain tests call the argument, option and progress functions
 * directly instead. Expected messages are compared as exact Indonesian text, so rewording one in
 * the program means changing it here too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/cli.h"
#include "cli/cli_verbs.h"
#include "db/project_folder.h"
#include "import/zip_archive.h"
#include "lib/json.h"
#include "lib/unicode.h"
#include "support/process.h"
#include "support/project_fixture.h"
#include "support/table_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

// Runs the program with a private home and no display (see run_tanakora).
class CliTest : public ::testing::Test {
protected:
    // Every run within one test gets the same directory, so what an earlier run left there is
    // visible to the later ones.
    testing::CliRun tanakora(const std::vector<std::string>& args) { return testing::run_tanakora(dir.path(), args); }

    // Builds the sample project by running the verb itself, which appends ".tanakora" to the place
    // it is given; the returned path carries that suffix. Call it once per test, because a second
    // run on the same place is refused. The checks are EXPECT, so a failure is recorded and the
    // path is still returned.
    std::string sample() {
        const std::string place = (dir.path() / "contoh").string();
        auto r = tanakora({"contoh", place});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Proyek contoh dibuat: " + place + ".tanakora\n");
        return place + ".tanakora";
    }

    // Counts all rows of the taxon table, those marked deleted included. A null result becomes -1,
    // which no real count can equal. The project is opened in the test process and its handle is
    // local, so it is given up on return, before the next run of the program.
    int64_t taxa_count(const std::string& project) {
        auto open = project_folder_open(project);
        EXPECT_TRUE(open) << open.error().text();
        return open->connection.query_int("SELECT COUNT(*) FROM taxon").value().value_or(-1);
    }

    // The fixture is constructed anew for each test, so no test sees another's projects.
    testing::TempDir dir;
};

TEST_F(CliTest, NoArgumentOrAFolderStartsTheDesktop) {
    // Without a display the window cannot open, but nothing of the command
    // line answers either.
    const std::string folder = (dir.path() / "proyek").string();
    // The folder has to exist: a path that is not there is taken for a mistyped verb and would
    // give code 2.
    fs::create_directories(folder);
    // Only the first element spells out its type. The loop deduces the list's element type from
    // it, and the bare braces after it convert to that type.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {folder}}) {
        auto r = tanakora(args);
        EXPECT_EQ(r.out, "") << args.size();
        EXPECT_EQ(r.err.find("mode baris perintah"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("perintah tidak dikenal"), std::string::npos) << r.err;
        EXPECT_NE(r.code, 0);
        // Code 2 is kept for refused command lines, so a failure with another code shows that the
        // argument was accepted and the run got further.
        EXPECT_NE(r.code, 2);
    }
}

TEST_F(CliTest, AFirstArgumentThatIsNoVerbNorFolderIsRefused) {
    // Verbs are matched exactly: a capital letter, an English word or a
    // folder that is not there is a verb typed wrong.
    const std::string file = (dir.path() / "catatan.txt").string();
    // This path exists but is a plain file, so the test also covers that existence alone does not
    // make an argument a project folder.
    testing::write_file(file, "x");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"frobnicate"}, {"Info"}, {"export", "x"}, {"/some/folder"}, {file}}) {
        auto r = tanakora(args);
        EXPECT_EQ(r.code, 2) << args.front();
        EXPECT_EQ(r.out, "");
        // The message quotes the first argument only; for {"export", "x"} it names "export", and
        // the "x" after it changes nothing.
        EXPECT_EQ(r.err, "Galat: perintah tidak dikenal: " + args.front() +
                             "; lihat daftar perintah dengan \"tanakora bantuan\"\n");
    }
}

TEST_F(CliTest, HelpListsEveryVerbWithItsAcceptedValues) {
    for (const char* ask : {"bantuan", "--help"}) {
        auto r = tanakora({ask});
        EXPECT_EQ(r.code, 0) << ask;
        EXPECT_EQ(r.err, "") << ask;
        // Both sides come from the same function, so this shows only that the program prints the
        // text whole and unaltered. What the text contains is checked below.
        EXPECT_EQ(r.out, cli_help_text()) << ask;
    }
    // Every verb of the dispatcher's table, each with its usage line.
    const std::string help = cli_help_text();
    for (const auto& verb : cli_verb_specs()) {
        // A verb with an empty summary is not required to appear in the help text.
        if (verb.summary.empty()) continue;
        // The leading line break and two blanks and the closing line break pin a complete line, so
        // a usage that merely begins another verb's longer usage does not count as found.
        EXPECT_NE(help.find("\n  " + cli_verb_usage(verb) + "\n"), std::string::npos) << verb.name;
    }
    // Keeps the loop above from passing on an empty or shortened table. The floor also counts
    // verbs without a summary.
    EXPECT_GE(cli_verb_specs().size(), 14u);
    // The accepted values come from the tables the features use.
    for (const char* piece : {"<format>: pdf, xml, csv, html, docx, dwca, xlsx, json dan sqlite",
                              "<sumber>: auto, powo, gbif, worms dan col", "<lapisan>: botanical dan country",
                              "--template: modern, rimbara dan editorial", "tanakora impor-okurensi <proyek> <berkas>",
                              "[--takson <id>]", "[--baca-saja]"})
        EXPECT_NE(help.find(piece), std::string::npos) << piece;

    auto version = tanakora({"--version"});
    EXPECT_EQ(version.code, 0);
    // The version is written out here, so raising it in the program means changing this line as
    // well.
    EXPECT_EQ(version.out, "Tanakora 0.2.0\n");
}

TEST_F(CliTest, TooFewArgumentsNameTheVerbsUsage) {
    // Each list stops short of what its verb requires. "p" is no project, yet the result is code 2
    // and not 1, so the arguments are counted before anything is opened.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info"}, {"contoh"}, {"cari", "p"}, {"isi-uji", "p"}, {"ekspor", "p", "html"}, {"unduh-daring", "p"},
             {"impor-xml", "p"}}) {
        auto r = tanakora(args);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, fmt::format("Galat: argumen kurang untuk {}; pemakaian: {}\n", args[0],
                                     cli_verb_usage(*cli_verb_find(args[0]))));
    }
}

TEST_F(CliTest, FailingVerbsPrintTheGalatLine) {
    // The argument count is right here, so the command line is accepted and the failure comes from
    // opening the project: code 1, not 2.
    auto missing = tanakora({"info", (dir.path() / "nowhere").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("Galat: ")) << missing.err;
    EXPECT_TRUE(missing.err.ends_with("\n"));

    const std::string project = sample();
    // The same bare place is given again. The verb adds its suffix, arrives at the project that
    // sample() has just made and must refuse to overwrite it.
    auto again = tanakora({"contoh", (dir.path() / "contoh").string()});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "Galat: Proyek sudah ada di lokasi tersebut\n");

    // The byte 0xFF never occurs in UTF-8. The verb counts as the first argument, so the path is
    // the second, and the check comes before the project is looked for, hence code 2.
    auto bytes = tanakora({"info", "proyek\xff"});
    EXPECT_EQ(bytes.code, 2);
    EXPECT_EQ(bytes.err, "Galat: argumen ke-2 bukan teks UTF-8 yang sah\n");

    // A map of a name no live taxon bears.
    auto unknown = tanakora({"peta", project, "Ficus"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "Galat: Tidak ditemukan: Ficus\n");
}

TEST_F(CliTest, PetaDrawsOneTaxonsMapAndReplacesItsEarlierOne) {
    const std::string project = sample();
    std::string name, other;
    {
        // The inner block ends the test's own hold on the project before the program opens it.
        auto open = project_folder_open(project);
        ASSERT_TRUE(open);
        auto& c = open->connection;
        // The ids are set by hand so that the occurrences below and the later query can name them.
        // Taxon 9002 gets no occurrence and serves as the case with nothing to draw.
        ASSERT_TRUE(c.exec("INSERT INTO taxon(id, scientific_name, rank) VALUES (9001, 'Rafflesia patma', 'species'), "
                           "(9002, 'Rafflesia kerrii', 'species')"));
        // Two points for one taxon, which the caption further down must report as "2 titik".
        ASSERT_TRUE(c.exec("INSERT INTO occurrence(taxon_id, latitude, longitude) VALUES (9001, -7.0, 110.4), "
                           "(9001, -6.9, 107.6)"));
    }
    // The name is matched without regard to case; the layer defaults to the
    // botanical one.
    auto r = tanakora({"peta", project, "RAFFLESIA PATMA"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"made\":1,\"skipped\":[]}\n");
    EXPECT_NE(r.err.find("Peta: 0/1 Rafflesia patma"), std::string::npos) << r.err;

    // The third argument picks the other layer, so the two maps carry different captions and the
    // surviving one can be told apart.
    auto again = tanakora({"peta", project, "Rafflesia patma", "country"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "{\"made\":1,\"skipped\":[]}\n");

    auto none = tanakora({"peta", project, "Rafflesia kerrii"});
    ASSERT_EQ(none.code, 0) << none.err;
    // A taxon without coordinates is not an error: the run ends with code 0, makes nothing and
    // names the taxon with its reason under "skipped".
    EXPECT_EQ(none.out, "{\"made\":0,\"skipped\":[\"Rafflesia kerrii: belum ada okurensi berkoordinat\"]}\n");

    auto open = project_folder_open(project);
    ASSERT_TRUE(open);
    // Joins through the link table, so a map still linked to the taxon after the second run would
    // show up as an extra caption.
    auto st = open->connection.prepare(
        "SELECT m.caption FROM media m JOIN media_link l ON l.media_id = m.id WHERE l.taxon_id = 9001");
    ASSERT_TRUE(st);
    auto captions = st->collect([](const db::Stmt& row) { return row.text(0); });
    ASSERT_TRUE(captions);
    // The second run replaced the first map.
    EXPECT_EQ(*captions, std::vector<std::string>{"Peta persebaran Rafflesia patma — 2 titik okurensi "
                                                  "(batas negara Natural Earth; wilayah: Indonesia)"});
    // Drawing must leave no working files behind. The folder itself has to be there, since
    // is_empty throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(fs::path(project) / "cache"));
}

TEST_F(CliTest, InfoPrintsStatisticsWithSortedKeys) {
    const std::string project = sample();
    auto r = tanakora({"info", project});
    ASSERT_EQ(r.code, 0) << r.err;
    // Unlike the one-line results of other verbs, this output is indented by two blanks.
    ASSERT_TRUE(r.out.starts_with("{\n  \"")) << r.out;
    // The ordered parser keeps the keys as they were written. One that sorts them itself would
    // make the check below pass for any input.
    auto parsed = json_parse_ordered(r.out);
    ASSERT_TRUE(parsed) << parsed.error().text();
    // Sorted at every depth.
    std::function<void(const OrderedJson&)> check = [&](const OrderedJson& v) {
        // The function calls itself, which is why it is held in a std::function captured by
        // reference. Arrays are walked only to reach the objects inside them; the order of their
        // items is not checked.
        if (v.is_array())
            for (const auto& item : v) check(item);
        if (!v.is_object()) return;
        std::string previous;
        for (auto it = v.begin(); it != v.end(); ++it) {
            // Strictly less, so a repeated key fails as well as a misplaced one. The comparison
            // starts from an empty string, so an empty key would fail too.
            EXPECT_LT(previous, it.key());
            previous = it.key();
            check(it.value());
        }
    };
    check(*parsed);
    // An empty object would pass the order check without comparing anything, hence a minimum size.
    EXPECT_GT(parsed->size(), 3u);
}

TEST_F(CliTest, IsiUjiFillsTheSameSequenceEveryRun) {
    const std::string project = sample();
    const int64_t before = taxa_count(project);
    struct Case {
        std::string count;
        int64_t added;
    };
    // Grows with each run, because every run adds to the same project: with n taxa at the start,
    // the loop expects n, then n + 1000, then n + 6000.
    int64_t expected = before;
    // Zero is a valid count that adds nothing, and a leading plus is accepted but not echoed:
    // "+1000" must print "1000 takson".
    for (const Case& c : std::vector<Case>{{"0", 0}, {"+1000", 1000}, {"5000", 5000}}) {
        auto r = tanakora({"isi-uji", project, c.count});
        ASSERT_EQ(r.code, 0) << r.err;
        // The elapsed time differs from run to run, so only the text before and after it is
        // compared.
        EXPECT_TRUE(r.out.starts_with(std::to_string(c.added) + " takson dibuat dalam ")) << r.out;
        EXPECT_TRUE(r.out.ends_with(" dtk\n")) << r.out;
        EXPECT_NE(r.err.find("Membangun indeks pencarian…\nIndeks pencarian dibangun dalam "), std::string::npos);
        expected += c.added;
        EXPECT_EQ(taxa_count(project), expected) << c.count;
    }
    // One more than ten thousand, so that the run passes the point where the progress text "10000
    // takson…" is due.
    auto r = tanakora({"isi-uji", project, "10001"});
    EXPECT_NE(r.err.find("\r10000 takson…"), std::string::npos);

    auto open = project_folder_open(project);
    ASSERT_TRUE(open);
    auto& conn = open->connection;
    // The first five of a run, in the order the generator gives them.
    auto st = conn.prepare(
                      "SELECT t.scientific_name, t.family, t.genus, t.rank, t.authorship, a.name FROM taxon t "
                      "JOIN alt_name a ON a.taxon_id = t.id WHERE t.authorship = 'Uji' ORDER BY t.id LIMIT 5")
                  .value();
    // Pairs of scientific name and family. The genus is not listed, because it can be derived from
    // the name.
    const std::vector<std::array<std::string, 2>> first{{"Begonia sebaba", "Begoniaceae"},
                                                        {"Ficus rabaci", "Moraceae"},
                                                        {"Diospyros bapudu", "Ebenaceae"},
                                                        {"Shorea cirake", "Dipterocarpaceae"},
                                                        {"Diospyros tiralo", "Ebenaceae"}};
    for (size_t i = 0; i < first.size(); ++i) {
        // Asserts that a row is there before its columns are read; fewer than five generated rows
        // would stop the test here.
        ASSERT_TRUE(st.step().value());
        EXPECT_EQ(st.text(0).value(), first[i][0]);
        EXPECT_EQ(st.text(1).value(), first[i][1]);
        // The genus is the name up to its first blank: in "Begonia sebaba" the blank is at
        // position 7, so the first 7 characters, "Begonia", are expected.
        EXPECT_EQ(st.text(2).value(), first[i][0].substr(0, first[i][0].find(' ')));
        EXPECT_EQ(st.text(3).value(), "species");
    }
    // Every later run repeats the names (three runs reached the second
    // taxon); the first topics get content, the index holds every live taxon.
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Ficus rabaci'").value(), 3);
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM alt_name WHERE name = 'Tumbuhan ci 1'").value(), 3);
    // Generated taxa carry the authorship 'Uji', which keeps the sample project's own topics out
    // of this count.
    EXPECT_EQ(conn.query_int("SELECT COUNT(DISTINCT topic_id) FROM taxon_topic t JOIN taxon x ON x.id = t.taxon_id "
                             "WHERE x.authorship = 'Uji'")
                  .value(),
              4);
    // Equal counts mean that each run brings the search index up to date with the sample's taxa as
    // well as the generated ones.
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM search_index").value(),
              conn.query_int("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL").value());
}

TEST_F(CliTest, IsiUjiLeavesNothingWhenItFails) {
    const std::string project = sample();
    const int64_t before = taxa_count(project);
    {
        auto open = project_folder_open(project);
        ASSERT_TRUE(open);
        // The trigger aborts the insert of one of the names that a run of ten generates, so the
        // error arises in the database during the run and not while the arguments are checked. Its
        // text 'penuh' must reach the user.
        ASSERT_TRUE(open->connection.exec("CREATE TRIGGER no_more AFTER INSERT ON alt_name WHEN NEW.name = "
                                          "'Tumbuhan ke 3' BEGIN SELECT RAISE(ABORT, 'penuh'); END"));
    }
    auto r = tanakora({"isi-uji", project, "10"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Galat: "), std::string::npos);
    EXPECT_NE(r.err.find("penuh"), std::string::npos) << r.err;
    // Taxa already inserted by the failed run must be gone again, so the whole run has to succeed
    // or be undone as one.
    EXPECT_EQ(taxa_count(project), before);
}

TEST_F(CliTest, CariPrintsItsTimedLines) {
    const std::string project = sample();
    // The generated names include the genus Ficus, which gives the search below its hits.
    ASSERT_EQ(tanakora({"isi-uji", project, "300"}).code, 0);
    auto r = tanakora({"cari", project, "ficus"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto lines = testing::split_lines(r.out);
    ASSERT_GE(lines.size(), 3u);
    // Counts and times vary, so only the fixed words around them are checked.
    EXPECT_TRUE(lines[0].find(" hasil (") != std::string::npos && lines[0].ends_with(" ms")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("  Ficus ")) << lines[1];
    EXPECT_NE(lines[1].find(" — Tumbuhan "), std::string::npos) << lines[1];
    EXPECT_NE(r.out.find("Halaman daftar (offset "), std::string::npos);
    EXPECT_NE(r.out.find("Pencarian global dalam "), std::string::npos);
    EXPECT_NE(r.out.find(" entitas, "), std::string::npos);

    // No generated or sample name contains this text. Finding nothing is still a success, and the
    // list page is then read at offset 0.
    auto none = tanakora({"cari", project, "zzqqxx"});
    ASSERT_EQ(none.code, 0);
    EXPECT_TRUE(none.out.starts_with("0 hasil (0 ditampilkan) dalam ")) << none.out;
    EXPECT_NE(none.out.find("\nHalaman daftar (offset 0) dalam "), std::string::npos);
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

TEST_F(CliTest, ImporPrintsTheMappingThenTheReport) {
    // Starts from an empty project, so that the totals checked below can be counted by hand from
    // the imported files.
    const auto project = testing::make_empty_project(dir.path() / "impor.tanakora").string();
    auto file = dir.path() / "jenis.csv";
    // The third heading matches no known field, and its only cell is empty. That gives a proposed
    // new topic which no row fills.
    testing::write_file(file, "Nama ilmiah,Famili,Tidak dipakai\nNepenthes gracilis,Nepenthaceae,\n");
    auto first = tanakora({"impor", project, file.string()});
    ASSERT_EQ(first.code, 0) << first.err;
    // The mapping comes first, one line per column in the order of the file, and the report
    // follows as a single line of JSON.
    EXPECT_EQ(first.out,
              "  Nama ilmiah                      → field:scientific_name\n"
              "  Famili                           → field:family\n"
              "  Tidak dipakai                    → newtopic:Tidak dipakai\n"
              "{\"created\":1,\"merged\":[],\"mergedRows\":0,\"removedColumns\":0,\"skipped\":0,\"bareEpithets\":0,"
              "\"updated\":0}\n");
    EXPECT_TRUE(first.err.ends_with("\n"));
    // Mode "merge" on the second run; the option anywhere removes the
    // topic that no row filled.
    auto second = tanakora({"impor", project, file.string(), "--hapus-kolom-kosong"});
    // The species is recognised from the first run, so the report says 0 created and 1 updated
    // instead of adding a second copy.
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_TRUE(
        second.out.ends_with("{\"created\":0,\"merged\":[],\"mergedRows\":0,\"removedColumns\":0,\"skipped\":0,"
                             "\"bareEpithets\":0,\"updated\":1}\n"))
        << second.out;
    // The topic is in the working mapping, so it stays; none other is empty.
    EXPECT_EQ(taxa_count(project), 3);  // the species, its genus and its family

    // An epithet alone names nothing: the report counts its row, and the
    // user is told how the table would say it.
    auto list = dir.path() / "epitet.csv";
    // The first row is a full name and the second an epithet with no genus. Only the first can be
    // imported, and the second is counted under "bareEpithets", not under "skipped".
    testing::write_file(list, "Nama ilmiah\nNepenthes ampullaria\nmirabilis\n");
    auto bare = tanakora({"impor", project, list.string()});
    ASSERT_EQ(bare.code, 0) << bare.err;
    EXPECT_TRUE(
        bare.out.ends_with("{\"created\":1,\"merged\":[],\"mergedRows\":0,\"removedColumns\":0,\"skipped\":0,"
                           "\"bareEpithets\":1,\"updated\":0}\n"))
        << bare.out;
    EXPECT_NE(bare.err.find("1 baris hanya berisi epitet tanpa genus dan dilewati"), std::string::npos) << bare.err;
    // Only one more than before: the new species joins the genus Nepenthes that the first file
    // already created.
    EXPECT_EQ(taxa_count(project), 4);

    // A checklist that keeps genus and epithet apart, without a name
    // column: no family becomes a genus, and an epithet in capitals is
    // lowered with a word to the user.
    auto parts = dir.path() / "bagian.csv";
    // Two species of one genus, the first epithet in capitals. The name has to be put together
    // from the genus and epithet columns.
    testing::write_file(parts,
                        "family,genus,specificEpithet\n"
                        "Dipterocarpaceae,Dipterocarpus,ELONGATUS\n"
                        "Dipterocarpaceae,Dipterocarpus,retusus\n");
    auto split = tanakora({"impor", project, parts.string()});
    ASSERT_EQ(split.code, 0) << split.err;
    // "epithetsLowered" stands in the report only when it applies; the exact texts expected above
    // do not contain it.
    EXPECT_TRUE(
        split.out.ends_with("{\"created\":2,\"merged\":[],\"mergedRows\":0,\"removedColumns\":0,"
                            "\"skipped\":0,\"bareEpithets\":0,\"epithetsLowered\":1,\"updated\":0}\n"))
        << split.out;
    EXPECT_NE(split.err.find("1 baris memuat epitet yang tidak ditulis dengan huruf kecil"), std::string::npos)
        << split.err;
    // Four from before plus four new ones make 8. Both rows share their genus and family, which
    // must be created once and not once per row.
    EXPECT_EQ(taxa_count(project), 8);  // two species, their genus and their family

    auto broken = tanakora({"impor", project, (dir.path() / "hilang.xlsx").string()});
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(broken.err.starts_with("Galat: Gagal membuka ")) << broken.err;

    // A Darwin Core Archive goes through the archive import; what it left
    // behind is said in words.
    const auto archive = dir.path() / "arsip.zip";
    // A small archive with two columns in the core: the id in column 0 and the name in column 1,
    // separated by a tab. The extension's column 0 refers to that id, so both picture rows belong
    // to the one taxon.
    testing::zip_write(archive, {{"meta.xml",
                                  "<archive><core rowType=\"Taxon\"><files><location>t.txt</location></files>"
                                  "<id index=\"0\"/><field index=\"1\" term=\"scientificName\"/></core>"
                                  "<extension rowType=\"http://rs.gbif.org/terms/1.0/Multimedia\"><files>"
                                  "<location>m.txt</location></files><coreid index=\"0\"/></extension></archive>"},
                                 {"t.txt", "1\tShorea javanica\n"},
                                 {"m.txt", "1\ta.jpg\n1\tb.jpg\n"}});
    auto dwca = tanakora({"impor", project, archive.string()});
    ASSERT_EQ(dwca.code, 0) << dwca.err;
    // The two media rows are left out without failing the import: code 0, one taxon created, and
    // the rows counted under "notImported".
    EXPECT_TRUE(
        dwca.out.ends_with("{\"created\":1,\"descriptions\":0,\"notImported\":{\"multimedia\":2},"
                           "\"skipped\":0,\"synonyms\":0,\"vernacular\":0}\n"))
        << dwca.out;
    EXPECT_NE(dwca.err.find("Tidak diimpor: 2 baris media"), std::string::npos) << dwca.err;
}

TEST(CliProgress, ReportsBecomeLineFragments) {
    JobUpdate running{.id = 1, .label = "Impor", .done = 3, .total = 10, .message = "baris 3"};
    // The carriage return redraws the same terminal line, and the trailing blanks cover what
    // remains of a longer earlier message. There is no line feed, because more updates may follow.
    EXPECT_EQ(cli_progress_text(running), "\rImpor: 3/10 baris 3          ");
    JobUpdate done{.id = 1, .label = "Impor", .done = 1, .total = 1, .finished = true};
    // A finished job first leaves the progress line with a line feed, then prints its outcome. The
    // counts no longer appear.
    EXPECT_EQ(cli_progress_text(done), "\n✓ Impor selesai\n");
    // With an error set, the finished job becomes a failure line, although done still equals
    // total.
    done.error = "Berkas rusak";
    EXPECT_EQ(cli_progress_text(done), "\n✗ Impor: Berkas rusak\n");
}

TEST_F(CliTest, ImporOkurensiShowsItsMappingThenTheResult) {
    const std::string project = sample();
    const fs::path table = dir.path() / "okurensi.csv";
    {
        FILE* f = std::fopen(table.c_str(), "wb");
        ASSERT_TRUE(f);
        // The rows stand for an import, an exact duplicate and a name the project lacks. "Foto"
        // and "Négara" are columns the import does not map.
        std::fputs("scientificName,Foto,decimalLatitude,decimalLongitude,Négara\n"
                   "Rafflesia arnoldii,a.jpg,-3.45,102.1,Indonesia\n"
                   "Rafflesia arnoldii,a.jpg,-3.45,102.1,Indonesia\n"
                   "Nama tak dikenal,,,,\n",
                   f);
        std::fclose(f);
    }
    auto r = tanakora({"impor-okurensi", project, table.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // Three of the five columns are listed. The unmapped ones get no line, and the result must
    // follow directly after these three.
    const std::string mapping = "  scientificName       → name\n"
                                "  decimalLatitude      → lat\n"
                                "  decimalLongitude     → lon\n";
    ASSERT_TRUE(r.out.starts_with(mapping)) << r.out;
    const std::string line = r.out.substr(mapping.size());
    // The last row has no coordinates, yet "noCoords" stays 0: a row whose name is unknown is
    // counted once, under "skippedRows". The list of taxon ids is printed as "…" to keep the line
    // short.
    EXPECT_TRUE(line.starts_with(R"({"badCoords":0,"duplicates":1,"emptyName":0,"imported":1,"noCoords":0,)"
                                 R"("skippedNames":[{"name":"Nama tak dikenal","rows":1,"suggest":null}],)"
                                 R"("skippedRows":1,"taxa":1,"taxonIds":"…"}  ()"))
        << line;
    EXPECT_TRUE(line.ends_with(" dtk)\n")) << line;
    // This handle stays open to the end of the test, so the later runs meet a project that is in
    // use.
    auto open = project_folder_open(project);
    ASSERT_TRUE(open);
    // The command line imports specimens by default and takes no backup.
    EXPECT_EQ(open->connection
                  .query_int("SELECT COUNT(*) FROM occurrence WHERE basis_of_record = 'PreservedSpecimen' AND "
                             "source = 'Impor: okurensi.csv' AND latitude = -3.45")
                  .value(),
              1);

    auto missing = tanakora({"impor-okurensi", project, (dir.path() / "tidak-ada.csv").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    // This test holds the project open itself, so the verb rightly warns first.
    EXPECT_TRUE(missing.err.ends_with("Galat: Gagal membuka " + (dir.path() / "tidak-ada.csv").string() +
                                      ": berkas tidak ditemukan\n"))
        << missing.err;
    EXPECT_EQ(tanakora({"impor-okurensi", project}).code, 2);
}

// A count is unsigned and an id signed, so the same text can be valid for one and refused for the
// other. An empty optional means refused, which is not the same as zero.
TEST(CliArguments, CountsAndIdsAreStrictDecimals) {
    struct Case {
        const char* text;
        std::optional<uint64_t> count;
        std::optional<int64_t> id;
    };
    // The limits are tested on both sides: 18446744073709551615 is the largest unsigned 64-bit
    // value and one more is refused, not wrapped. The smallest signed value is accepted as an id,
    // and one below it is refused.
    const Case cases[] = {
        {"12", 12, 12},
        {"+7", 7, 7},
        {"-5", std::nullopt, -5},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {" 4", std::nullopt, std::nullopt},
        {"++4", std::nullopt, std::nullopt},
        {"-+4", std::nullopt, std::nullopt},
        {"18446744073709551615", 18446744073709551615ull, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"9223372036854775807", 9223372036854775807ull, 9223372036854775807ll},
        {"-9223372036854775808", std::nullopt, std::numeric_limits<int64_t>::min()},
        {"-9223372036854775809", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_arg_parse(c.text), c.count) << c.text;
        EXPECT_EQ(id_arg_parse(c.text), c.id) << c.text;
    }
}

TEST_F(CliTest, EksporWritesEachFormatOfThisBuildAndPrintsItsResult) {
    const std::string project = sample();
    // The HTML export writes a folder or a page and has a test of its own below.
    for (const char* format : {"csv", "xlsx", "json", "xml", "dwca", "sqlite"}) {
        const std::string dest = (dir.path() / fmt::format("keluaran.{}", format)).string();
        auto r = tanakora({"ekspor", project, format, dest});
        ASSERT_EQ(r.code, 0) << format << ": " << r.err;
        EXPECT_TRUE(fs::exists(dest)) << format;
        // The result as compact JSON with sorted keys, two blanks, the time.
        const std::string path = Json(dest).dump();
        // The doubled braces are how fmt writes a single one, so the heads are {"path":…} for the
        // database copy and {"count": for the others. The path goes through the JSON writer first,
        // so that it is quoted and escaped as in the output.
        const std::string head = std::string(format) == "sqlite"
                                     ? fmt::format(R"({{"path":{}}}  ()", path)
                                     : fmt::format(R"({{"count":)");
        EXPECT_TRUE(r.out.starts_with(head)) << r.out;
        EXPECT_TRUE(r.out.ends_with(" dtk)\n")) << r.out;
        // Progress goes to standard error, its line closed at the total; the
        // copy of the database has none, so nothing is printed there.
        const bool progress = std::string(format) != "sqlite";
        // For "csv" this gives "\rEkspor CSV: 0/", the first progress report before any item is
        // done.
        const std::string label = fmt::format("\rEkspor {}: 0/", utf8_upper(format));
        // Compares two truths: the label must be there for formats with progress and must be
        // absent for the database copy.
        EXPECT_EQ(r.err.find(label) != std::string::npos, progress) << r.err;
        EXPECT_EQ(r.err.ends_with("\n"), progress) << r.err;
    }
    auto csv = testing::read_file(dir.path() / "keluaran.csv");
    // The three bytes are the UTF-8 byte order mark. The escape \xBF ends before "id" only because
    // "i" is not a hexadecimal digit; a heading starting with a to f would need the literal split.
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBFid,nama_ilmiah,")) << csv.substr(0, 40);
}

TEST_F(CliTest, EksporDwcaWritesTheArchiveAndPrintsItsCounts) {
    const std::string project = sample();
    const std::string dest = (dir.path() / "daftar.zip").string();
    auto r = tanakora({"ekspor", project, "dwca", dest});
    ASSERT_EQ(r.code, 0) << r.err;
    // Finds where the JSON ends and the time in brackets begins. The cut at close + 1 keeps the
    // closing brace, so the first part can be parsed alone.
    const auto close = r.out.find("}  (");
    ASSERT_NE(close, std::string::npos) << r.out;
    auto result = json_parse_ordered(r.out.substr(0, close + 1));
    ASSERT_TRUE(result) << r.out;
    std::vector<std::string> keys;
    for (const auto& [k, v] : result->items()) keys.push_back(k);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(keys, (std::vector<std::string>{"count", "descriptions", "multimedia", "occurrences", "path", "taxa",
                                              "vernacular"}));
    EXPECT_EQ((*result)["path"], dest);
    EXPECT_GT((*result)["taxa"].get<int64_t>(), 0);
    auto zip = ZipArchive::open(dest);
    ASSERT_TRUE(zip) << zip.error().text();
    for (const char* name : {"taxon.txt", "meta.xml", "eml.xml"}) EXPECT_TRUE(zip->has(name)) << name;
    auto taxa = zip->read("taxon.txt");
    ASSERT_TRUE(taxa);
    // Every line ends with a line feed, and the file opens with a heading line: 20 taxa would give
    // 21 line feeds.
    EXPECT_EQ(static_cast<int64_t>(std::count(taxa->begin(), taxa->end(), '\n')),
              (*result)["taxa"].get<int64_t>() + 1);
}

TEST_F(CliTest, EksporHtmlWritesTheSiteOrOneTaxonsPageWithTheChosenTemplate) {
    const std::string project = sample();
    // Cuts off the time and parses the JSON before it. It returns a value, so it cannot use
    // ASSERT, which needs a void function; on a failure it records the error and returns an empty
    // value.
    const auto printed = [](const testing::CliRun& r) {
        const auto close = r.out.find("}  (");
        EXPECT_NE(close, std::string::npos) << r.out;
        auto j = json_parse_ordered(r.out.substr(0, close + 1));
        EXPECT_TRUE(j) << r.out;
        return j ? *j : OrderedJson();
    };
    const auto site_dir = dir.path() / "situs";
    auto site = tanakora({"ekspor", project, "html", site_dir.string(), "--per-takson", "--template", "rimbara"});
    ASSERT_EQ(site.code, 0) << site.err;
    const OrderedJson result = printed(site);
    EXPECT_EQ(result["path"], (site_dir / "index.html").string());
    const int64_t count = result["count"].get<int64_t>();
    EXPECT_GT(count, 0);
    int64_t pages = 0;
    // Adds 1 for each file with the extension .html and 0 for other files in the folder.
    for (const auto& f : std::filesystem::directory_iterator(site_dir / "spesies")) pages += f.path().extension() == ".html";
    EXPECT_EQ(pages, count);
    // The rimbara frame, and the web fonts that preset carries.
    EXPECT_NE(testing::read_file(site_dir / "index.html").find("<body class=\"rb\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(site_dir / "assets" / "fonts" / "LISENSI-FONT.txt"));

    // One taxon by id: a single page, whatever the selection filters say.
    std::string id;
    {
        auto opened = project_folder_open(project);
        ASSERT_TRUE(opened) << opened.error().text();
        auto first = opened->connection.query_int(
            "SELECT id FROM taxon WHERE rank = 'species' AND deleted_at IS NULL ORDER BY id LIMIT 1");
        // Two levels are tested: that the query succeeded, and that it found a value. The double
        // dereference below relies on both.
        ASSERT_TRUE(first && *first);
        id = std::to_string(**first);
    }
    const auto page = dir.path() / "satu.html";
    auto one = tanakora({"ekspor", project, "html", page.string(), "--takson", id});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(printed(one)["count"], 1);
    const std::string html = testing::read_file(page);
    // A single page has to stand on its own: the style sheet is inside it, and it points to no
    // asset or media folder.
    EXPECT_NE(html.find("<style>"), std::string::npos);
    EXPECT_EQ(html.find("assets/style.css"), std::string::npos);
    EXPECT_EQ(html.find("\"media/"), std::string::npos) << "every picture is embedded";
}

TEST_F(CliTest, EksporFailsPlainlyForUnknownFormatsAndBadArguments) {
    const std::string project = sample();
    const std::string dest = (dir.path() / "x").string();
    // Format names are matched exactly, as verbs are. The number of arguments is right, so this is
    // a failure of the verb, code 1, and not a refused command line.
    auto unknown = tanakora({"ekspor", project, "CSV", dest});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err,
              "Galat: Format ekspor tidak dikenal: CSV; pilihan: pdf, xml, csv, html, docx, dwca, xlsx, json dan sqlite\n");
    // Two blanks count as an argument, so the count check lets them through and the export itself
    // has to notice that no destination was given.
    auto blank = tanakora({"ekspor", project, "csv", "  "});
    EXPECT_EQ(blank.code, 1);
    EXPECT_TRUE(blank.err.ends_with("Galat: Lokasi tujuan belum dipilih\n")) << blank.err;
    auto no_project = tanakora({"ekspor", (dir.path() / "tidak-ada").string(), "csv", dest});
    EXPECT_EQ(no_project.code, 1);
    EXPECT_NE(no_project.err.find("data.sqlite tidak ditemukan"), std::string::npos) << no_project.err;
    EXPECT_EQ(tanakora({"ekspor", project, "csv"}).code, 2);
}

TEST(CliExportOptions, OptionsFollowTheArguments) {
    // Builds an argument list as main receives it, with the program name and the verb in front.
    // The pointers refer into argv_text, so that vector must be filled completely before they are
    // taken and must not change afterwards.
    auto options = [](std::vector<std::string> rest) {
        std::vector<std::string> argv_text{"tanakora", "ekspor"};
        argv_text.insert(argv_text.end(), rest.begin(), rest.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        auto args = cli_args_check(*cli_verb_find("ekspor"), static_cast<int>(argv.size()), argv.data());
        EXPECT_TRUE(args) << args.error().text();
        return cli_export_options(*args);
    };
    // Without options the defaults hold: the modern template, one combined output, and no list of
    // ids, which means the selection is not narrowed to given taxa.
    auto plain = options({"p", "pdf", "out"});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->format, "pdf");
    EXPECT_EQ(plain->dest, "out");
    EXPECT_EQ(plain->template_id, "modern");
    EXPECT_TRUE(plain->combine);
    EXPECT_FALSE(plain->single);
    EXPECT_FALSE(plain->query.ids);

    // Options may stand before the positional arguments too.
    auto per = options({"--per-takson", "p", "docx", "--template", "rimbara", "out"});
    ASSERT_TRUE(per);
    EXPECT_FALSE(per->combine);
    EXPECT_EQ(per->template_id, "rimbara");
    EXPECT_EQ(per->format, "docx");
    EXPECT_EQ(per->dest, "out");
    EXPECT_FALSE(per->single);

    // When the option is given twice the first one counts, so the ids are {12} and 13 is ignored.
    // Naming a taxon also turns on single and include_excluded.
    auto one = options({"p", "csv", "out", "--takson", "12", "--takson", "13"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->query.ids, (std::vector<int64_t>{12}));
    EXPECT_TRUE(one->single);
    EXPECT_TRUE(one->include_excluded);

    // A mistyped id would export the whole project: refused instead.
    auto bad = options({"p", "csv", "out", "--takson", "abc"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "--takson memerlukan id takson berupa bilangan bulat, bukan \"abc\"");
}

TEST_F(CliTest, EksporTaksonExportsThatTaxonEvenWhenExcluded) {
    const std::string project = sample();
    {
        auto open = project_folder_open(project);
        ASSERT_TRUE(open);
        // Marks the taxon with the lowest id, which is the one asked for below as id 1.
        ASSERT_TRUE(open->connection.exec("UPDATE taxon SET excluded = 1 WHERE id = (SELECT MIN(id) FROM taxon)"));
    }
    const std::string dest = (dir.path() / "satu.json").string();
    // The plus sign is accepted for ids here too, so "+1" selects taxon 1.
    auto r = tanakora({"ekspor", project, "json", dest, "--takson", "+1"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto doc = json_parse(testing::read_file(dest));
    ASSERT_TRUE(doc) << doc.error().text();
    // Exactly one entry shows both that the exclusion was overruled and that the rest of the
    // project stayed out.
    ASSERT_EQ((*doc)["taxa"].size(), 1u);
    EXPECT_EQ((*doc)["taxa"][0]["taxon"]["id"], 1);
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

TEST_F(CliTest, ImporXmlMergesAnOwnExportOrReadsAFolder) {
    const std::string project = sample();
    // A minimal export holding nothing but a name that the sample lacks, so the result is one
    // created taxon and zero for everything else.
    testing::write_file(dir / "own.xml", "<tanakora><taxa><taxon><scientificName>Zingiber baru</scientificName>"
                                         "</taxon></taxa></tanakora>");
    auto own = tanakora({"impor-xml", project, (dir / "own.xml").string()});
    ASSERT_EQ(own.code, 0) << own.err;
    EXPECT_TRUE(own.out.starts_with(R"({"created":1,"media":0,"missingMedia":0,"terms":0,"updated":0}  ()"))
        << own.out;
    EXPECT_TRUE(own.out.ends_with(" dtk)\n")) << own.out;

    // The argument may be a file or a folder, so the message names both when neither is there.
    auto absent = tanakora({"impor-xml", project, (dir / "none").string()});
    EXPECT_EQ(absent.code, 1);
    EXPECT_NE(absent.err.find("Galat: Berkas atau folder tidak ditemukan: "), std::string::npos) << absent.err;
}

}  // namespace
}  // namespace tk
