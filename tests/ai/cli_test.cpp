/*
 * Runs the built program as a child process and judges each call by its exit code, standard output
 * and standard error. The tests hand argument lists to the fixture, which points the child's
 * streams at files in a temporary folder, waits for it to end and reads the files back. Tests that
 * need data first let the program create a sample project, then open the same project through the
 * library and compare the database with what was printed. The exit codes checked are 0 for
 * success, 1 for a verb that failed and 2 for the usage text. The last two tests start no process
 * and check the progress text and the number parsers directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ai/cli.h"
#include "db/project_folder.h"
#include "lib/json.h"
#include "support/process.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

// What one finished run left behind. The code stays -1 when the child was ended by a signal, a
// value no normal exit can give.
struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads a file whole as bytes. One that cannot be opened gives an empty string, just as an empty
// file does.
std::string slurp(const fs::path& p) {
    std::string text;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char buf[4096];
        // Holds the bytes really read, so a short last block is appended at its true length. Zero,
        // at the end of the file or on a read error, ends the loop.
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Runs the program with a private home and no display, so that a call the
// command line declines ends in the desktop's "no display" failure instead of
// opening a window. Both streams go to files: no pipe can fill up.
class CliTest : public ::testing::Test {
protected:
    // Starts the program with these arguments and blocks until it ends. Runs within one test share
    // the folder, so a project made by one call is there for the next. The stream files are
    // reused, which is why their text is copied into the result before returning.
    CliRun tanakora(const std::vector<std::string>& args) {
        const fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
        pid_t pid = fork();
        // Only the child gets here. Its redirections and environment changes do not touch the test
        // process.
        if (pid == 0) {
            // Truncating matters from the second call on: otherwise a short output would be
            // followed by the tail of a longer earlier one.
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            // A verb that reads standard input meets the end of the file at once instead of
            // waiting on the terminal.
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            setenv("HOME", dir.path().c_str(), 1);
            setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            // The program's own path takes slot 0, so the verb is argument 1 and the project
            // argument 2, as the program's messages number them. The pointers borrow from the
            // strings in args, which stay alive until execv replaces the process.
            std::vector<char*> argv{const_cast<char*>(TK_TANAKORA_EXE)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            execv(TK_TANAKORA_EXE, argv.data());
            // Reached only when execv failed. A plain exit would run the exit handlers and flush
            // the buffers copied from the test process, so its pending output could appear twice.
            _exit(127);
        }
        int status = 0;
        // The files are complete only once the child has ended, so they must not be read before
        // this.
        waitpid(pid, &status, 0);
        CliRun r;
        // The exit status has a meaning only after a normal exit, so that is asked first.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // Creates a sample project through the program itself and returns its path. The program adds
    // ".tanakora" to the place it is given, so the result differs from the argument. Call it once
    // per test, because a second call names the same place and is refused.
    std::string sample() {
        const std::string place = (dir.path() / "contoh").string();
        auto r = tanakora({"contoh", place});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Proyek contoh dibuat: " + place + ".tanakora\n");
        return place + ".tanakora";
    }

    // Counts every taxon row, including those marked as deleted. The project is opened afresh on
    // each call, so rows written by a child that has ended are seen.
    int64_t taxa_count(const std::string& project) {
        auto open = project_folder_open(project);
        EXPECT_TRUE(open) << open.error().text();
        return open->connection.query_int("SELECT COUNT(*) FROM taxon").value().value_or(-1);
    }

    // Holds the private home, the stream files and the projects. GoogleTest builds a new fixture
    // for each test, so nothing carries over between tests.
    testing::TempDir dir;
};

// Ruling out codes 0 and 2, with nothing on standard output, shows that the call was neither
// carried out as a verb nor answered with the usage text.
TEST_F(CliTest, CallsNamingNoVerbStartTheDesktop) {
    // Verbs are matched exactly: a capital letter or an English word is no verb.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"Info"}, {"export", "x"}, {"/some/folder"}}) {
        auto r = tanakora(args);
        EXPECT_EQ(r.out, "") << args.size();
        EXPECT_EQ(r.err.find("mode baris perintah"), std::string::npos) << r.err;
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.code, 2);
    }
}

// The cases are the two help words, one of them with surplus arguments, and verbs given fewer
// arguments than they need. For example "ekspor" with a project and a format still lacks its
// destination.
TEST_F(CliTest, UsageOnHelpAndTooFewArguments) {
    const std::vector<std::vector<std::string>> cases{
        {"bantuan"}, {"--help"}, {"bantuan", "info", "x"}, {"info"}, {"contoh"}, {"cari", "p"},
        {"isi-uji", "p"}, {"ekspor", "p", "html"}, {"unduh-daring", "p"}, {"impor-xml", "p"},
    };
    for (const auto& args : cases) {
        auto r = tanakora(args);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        // The usage text goes to standard error even when it was asked for, and standard output
        // stays empty.
        EXPECT_EQ(r.err, cli_usage_text()) << args[0];
    }
    const std::string usage = cli_usage_text();
    // One newline for each line of the usage text, so adding or removing a line there means
    // changing this number.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 11);
    EXPECT_NE(usage.find("\n  cari <proyek> \"<teks>\"\n"), std::string::npos);
    EXPECT_NE(usage.find("  mcp <proyek> [--baca-saja]   (server MCP lewat stdio)\n"), std::string::npos);
}

// A verb with enough arguments that cannot do its work exits with 1, not 2, and explains itself on
// standard error.
TEST_F(CliTest, FailingVerbsPrintTheGalatLine) {
    auto missing = tanakora({"info", (dir.path() / "nowhere").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("Galat: ")) << missing.err;
    EXPECT_TRUE(missing.err.ends_with("\n"));

    const std::string project = sample();
    // Aims at the place sample() has just filled, so the refusal comes from the existing project.
    auto again = tanakora({"contoh", (dir.path() / "contoh").string()});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "Galat: Proyek sudah ada di lokasi tersebut\n");

    // The byte 0xFF occurs in no valid UTF-8 text. The message counts the verb as argument 1, so
    // the bad path is number 2.
    auto bytes = tanakora({"info", "proyek\xff"});
    EXPECT_EQ(bytes.code, 1);
    EXPECT_EQ(bytes.err, "Galat: Argumen ke-2 bukan teks UTF-8 yang sah\n");

    // Verbs whose features come later still fail plainly, never silently succeed.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"status", project},
                                                  {"ekspor", project, "html", "/tmp/x"},
                                                  {"peta", project, "Ficus"},
                                                  {"mcp", project}}) {
        auto r = tanakora(args);
        EXPECT_EQ(r.code, 1) << args[0];
        // The message quotes the verb as typed, for example: Galat: Perintah "peta".
        EXPECT_TRUE(r.err.starts_with("Galat: Perintah \"" + args[0] + "\"")) << r.err;
    }
}

TEST_F(CliTest, InfoPrintsStatisticsWithSortedKeys) {
    const std::string project = sample();
    auto r = tanakora({"info", project});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(r.out.starts_with("{\n  \"")) << r.out;
    // The ordered parser keeps the keys as they were printed. An object type that sorts its own
    // keys would pass this test whatever the program wrote.
    auto parsed = json_parse_ordered(r.out);
    ASSERT_TRUE(parsed) << parsed.error().text();
    // Sorted at every depth.
    std::function<void(const OrderedJson&)> check = [&](const OrderedJson& v) {
        if (v.is_array())
            for (const auto& item : v) check(item);
        if (!v.is_object()) return;
        // Starting empty lets the first key be compared like the others.
        std::string previous;
        for (auto it = v.begin(); it != v.end(); ++it) {
            // The strict comparison also fails on a key printed twice in a row.
            EXPECT_LT(previous, it.key());
            previous = it.key();
            check(it.value());
        }
    };
    check(*parsed);
    // Without a minimum size, an empty object would pass the order check with nothing compared.
    EXPECT_GT(parsed->size(), 3u);
}

TEST_F(CliTest, IsiUjiFillsTheSameSequenceEveryRun) {
    const std::string project = sample();
    const int64_t before = taxa_count(project);
    // The count argument as typed, and the number of taxa it must add.
    struct Case {
        std::string count;
        int64_t added;
    };
    // A running total, because each run adds to the same project. After the four cases it stands
    // at the starting count plus 7000.
    int64_t expected = before;
    // "0" is a valid count and adds nothing, while "abc" and "-5" are no valid counts and fall
    // back to 1000.
    for (const Case& c : std::vector<Case>{{"0", 0}, {"abc", 1000}, {"-5", 1000}, {"5000", 5000}}) {
        auto r = tanakora({"isi-uji", project, c.count});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with(std::to_string(c.added) + " takson dibuat dalam ")) << r.out;
        EXPECT_TRUE(r.out.ends_with(" dtk\n")) << r.out;
        // The progress goes to standard error, which leaves only the result line on standard
        // output.
        EXPECT_NE(r.err.find("Membangun indeks pencarian…\n"), std::string::npos);
        expected += c.added;
        EXPECT_EQ(taxa_count(project), expected) << c.count;
    }
    // One more than 10000, so the run passes the step at which this progress line is due. The
    // carriage return lets each progress line overwrite the one before.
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
    const std::vector<std::array<std::string, 2>> first{{"Begonia sebaba", "Begoniaceae"},
                                                        {"Ficus rabaci", "Moraceae"},
                                                        {"Diospyros bapudu", "Ebenaceae"},
                                                        {"Shorea cirake", "Dipterocarpaceae"},
                                                        {"Diospyros tiralo", "Ebenaceae"}};
    // The query orders by id, which follows the order of insertion, and the authorship "Uji" keeps
    // the sample's own taxa out.
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_TRUE(st.step().value());
        EXPECT_EQ(st.text(0).value(), first[i][0]);
        EXPECT_EQ(st.text(1).value(), first[i][1]);
        // The genus must be the first word of the name: for "Begonia sebaba" the space is at 7,
        // which leaves "Begonia".
        EXPECT_EQ(st.text(2).value(), first[i][0].substr(0, first[i][0].find(' ')));
        EXPECT_EQ(st.text(3).value(), "species");
    }
    // A second run repeats the names; the first topics get content, the
    // index holds every live taxon.
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM taxon WHERE scientific_name = 'Ficus rabaci'").value(), 4);
    // Five runs came before, but the one asked for 0 added nothing, so a name that occurs once in
    // the sequence is found four times.
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM alt_name WHERE name = 'Tumbuhan ci 1'").value(), 4);
    // Counts distinct topics over all the runs, so repeated runs fill the same four instead of
    // spreading to others.
    EXPECT_EQ(conn.query_int("SELECT COUNT(DISTINCT topic_id) FROM taxon_topic t JOIN taxon x ON x.id = t.taxon_id "
                             "WHERE x.authorship = 'Uji'")
                  .value(),
              4);
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM search_index").value(),
              conn.query_int("SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL").value());
}

// Makes the run fail partway and checks that the rows already inserted are gone again.
TEST_F(CliTest, IsiUjiLeavesNothingWhenItFails) {
    const std::string project = sample();
    const int64_t before = taxa_count(project);
    {
        // The inner block ends the test's own use of the project before the child opens it.
        auto open = project_folder_open(project);
        ASSERT_TRUE(open);
        // A trigger is stored in the database itself, so it also fires for the child's connection.
        // It lets the earlier names in and aborts at this one.
        ASSERT_TRUE(open->connection.exec("CREATE TRIGGER no_more AFTER INSERT ON alt_name WHEN NEW.name = "
                                          "'Tumbuhan ke 3' BEGIN SELECT RAISE(ABORT, 'penuh'); END"));
    }
    auto r = tanakora({"isi-uji", project, "10"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Galat: "), std::string::npos);
    EXPECT_NE(r.err.find("penuh"), std::string::npos) << r.err;
    // An unchanged count shows that the taxa inserted before the abort were rolled back with the
    // rest.
    EXPECT_EQ(taxa_count(project), before);
}

TEST_F(CliTest, CariPrintsItsTimedLines) {
    const std::string project = sample();
    // The generated taxa supply names that begin with "Ficus" and common names that begin with
    // "Tumbuhan", which the result line below must show.
    ASSERT_EQ(tanakora({"isi-uji", project, "300"}).code, 0);
    auto r = tanakora({"cari", project, "ficus"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto lines = testing::split_lines(r.out);
    // Stops the test here if lines are lacking, since the next checks index into them.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].find(" hasil (") != std::string::npos && lines[0].ends_with(" ms")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("  Ficus ")) << lines[1];
    EXPECT_NE(lines[1].find(" — Tumbuhan "), std::string::npos) << lines[1];
    EXPECT_NE(r.out.find("Halaman daftar (offset "), std::string::npos);
    EXPECT_NE(r.out.find("Pencarian global dalam "), std::string::npos);
    EXPECT_NE(r.out.find(" entitas, "), std::string::npos);

    // Finding nothing is an answer, not a failure: the code stays 0 and the page line is still
    // printed, with offset 0.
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
    // Starting from an empty project makes the counts in the report and the table exact.
    const auto project = testing::make_empty_project(dir.path() / "impor.tanakora").string();
    auto file = dir.path() / "jenis.csv";
    // The third heading matches no known field and its only cell is empty, so the import must plan
    // a new topic that no row fills.
    testing::write_file(file, "Nama ilmiah,Famili,Tidak dipakai\nNepenthes gracilis,Nepenthaceae,\n");
    auto first = tanakora({"impor", project, file.string()});
    ASSERT_EQ(first.code, 0) << first.err;
    // The mapping comes first, one line per column, then the report as compact JSON. "created"
    // counts the one row of the file, although its genus and family become taxa as well.
    EXPECT_EQ(first.out,
              "  Nama ilmiah                      → field:scientific_name\n"
              "  Famili                           → field:family\n"
              "  Tidak dipakai                    → newtopic:Tidak dipakai\n"
              "{\"created\":1,\"removedColumns\":0,\"skipped\":0,\"updated\":0}\n");
    EXPECT_TRUE(first.err.ends_with("\n"));
    // Mode "merge" on the second run; the option anywhere removes the
    // topic that no row filled.
    auto second = tanakora({"impor", project, file.string(), "--hapus-kolom-kosong"});
    ASSERT_EQ(second.code, 0) << second.err;
    // The same row now finds its species by name, so it counts as updated and not as created.
    EXPECT_TRUE(second.out.ends_with("{\"created\":0,\"removedColumns\":0,\"skipped\":0,\"updated\":1}\n"))
        << second.out;
    // The topic is in the working mapping, so it stays; none other is empty.
    EXPECT_EQ(taxa_count(project), 3);  // the species, its genus and its family

    // This file was never written, so the import fails when it tries to open it.
    auto broken = tanakora({"impor", project, (dir.path() / "hilang.xlsx").string()});
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(broken.err.starts_with("Galat: Gagal membuka ")) << broken.err;
}

TEST(CliProgress, ReportsBecomeLineFragments) {
    JobUpdate running{.id = 1, .label = "Impor", .done = 3, .total = 10, .message = "baris 3"};
    // The carriage return moves back to the start of the line, and the trailing blanks cover the
    // end of a longer text shown before.
    EXPECT_EQ(cli_progress_text(running), "\rImpor: 3/10 baris 3          ");
    JobUpdate done{.id = 1, .label = "Impor", .done = 1, .total = 1, .finished = true};
    // A finished job gets a line of its own, and its counts are left out.
    EXPECT_EQ(cli_progress_text(done), "\n✓ Impor selesai\n");
    // The same finished update with an error set turns into the failure line, so the error text
    // alone decides between the two marks.
    done.error = "Berkas rusak";
    EXPECT_EQ(cli_progress_text(done), "\n✗ Impor: Berkas rusak\n");
}

// The whole text must be a decimal number with at most one sign. Blanks, exponents and values out
// of range give no value, and nothing is clamped.
TEST(CliArguments, CountsAndIdsAreStrictDecimals) {
    struct Case {
        const char* text;
        // Unsigned with 64 bits: 18446744073709551615 is the largest that fits, and no negative
        // number is taken.
        std::optional<uint64_t> count;
        // Signed with 64 bits: it accepts "-5", and its smallest value is accepted while one less
        // is refused.
        std::optional<int64_t> id;
    };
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

}  // namespace
}  // namespace tk
