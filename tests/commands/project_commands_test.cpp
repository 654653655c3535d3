// The project commands as the interface calls them: through the real
// dispatcher in a tk-ipc process, with its own home folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "commands/project_commands.h"
#include "db/project_folder.h"
#include "lib/json.h"
#include "lib/prefs.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;
using testing::TempDir;

// GoogleTest builds a new fixture for each test, so the home folder and the project folder belong
// to one test. Within a test the calls of run() are separate processes over the same home: what
// one of them stores is what the next one finds, but a project left open does not carry over.
class ProjectCommands : public ::testing::Test {
protected:
    // Feeds the script to one process and returns its answers by line, in the order of the
    // commands. A test that needs an open project must therefore open or create it in the same
    // script that uses it.
    std::vector<std::string> run(const std::string& input) {
        // The child needs both variables: with the real home folder it would read and change the
        // preferences of whoever runs the tests.
        auto r = testing::run_process(tk::testing::ipc_exe(), {}, input,
                                      {{"HOME", home.home().string()}, {"XDG_DATA_HOME", home.data_home().string()}});
        EXPECT_EQ(r.exit_code, 0);
        return testing::split_lines(r.out);
    }
    // The JSON of an "ok" answer line.
    static Json ok(const std::string& line) {
        // A fatal assertion cannot stand in a function that returns a value. The prefix is
        // therefore tested a second time for the return, and an error answer becomes a null Json
        // instead of being parsed.
        EXPECT_TRUE(line.starts_with("ok ")) << line;
        return line.starts_with("ok ") ? json_parse(line.substr(3)).value() : Json();
    }
    // Adds the quotation marks and escapes a path needs inside JSON, which is why the scripts
    // below put no quotes round the placeholder.
    static std::string quoted(const fs::path& p) { return Json(p.string()).dump(); }

    // The checks that call prefs_load() run in the test process and must read the same home the
    // child wrote to.
    ScopedHome home;
    TempDir dir;
};

TEST_F(ProjectCommands, SampleProjectCreatedClosedAndReopenedFromTheRecentList) {
    // The command is sent the path without the extension, "Contoh"; the answer is expected to name
    // the folder with ".tanakora" added.
    const auto folder = dir / "Contoh.tanakora";
    // The text passes through fmt::format, so a brace meant for the JSON is written twice and a
    // single pair is the placeholder. The six commands share one process, which is why
    // project_info and project_backup find the project created before them.
    auto out = run(fmt::format(R"(project_create {{"path": {}, "title": "Contoh", "sample": true}}
project_info
project_backup
project_close
project_info
recent_projects
)",
                               quoted(dir / "Contoh")));
    ASSERT_EQ(out.size(), 6u);
    Json created = ok(out[0]);
    EXPECT_EQ(created["path"], folder.string());
    // The title sent was "Contoh"; a sample project comes with its own title and description
    // instead.
    EXPECT_EQ(created["title"], "Contoh: Flora & Fauna Indonesia");
    EXPECT_EQ(created["description"], "Proyek contoh Tanakora berisi beberapa spesies khas Indonesia.");
    EXPECT_EQ(created["author"], "");
    // The creation time differs from run to run, so it is checked for being there and not for its
    // value.
    EXPECT_FALSE(created["created"].get<std::string>().empty());
    EXPECT_TRUE(out[0].starts_with(R"(ok {"path":)")) << "keys in record order";
    EXPECT_EQ(ok(out[1]), created);
    Json backup = ok(out[2]);
    EXPECT_TRUE(fs::exists(backup.get<std::string>()));
    EXPECT_EQ(fs::path(backup.get<std::string>()).parent_path(), folder / "backup");
    // Closing answers null. The project_info after it in the same process must then fail, while
    // recent_projects still answers with no project open.
    EXPECT_EQ(out[3], "ok null");
    EXPECT_EQ(out[4], "err Belum ada proyek yang dibuka");
    Json recent = ok(out[5]);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]["path"], folder.string());
    // The list shows the folder's name without its extension, not the longer title stored in the
    // project.
    EXPECT_EQ(recent[0]["name"], "Contoh");
    EXPECT_EQ(recent[0]["exists"], true);
    EXPECT_TRUE(recent[0]["modified"].is_string());

    // A later run opens it again from the stored list.
    out = run(fmt::format("project_open {{\"path\": {}}}\nproject_info\n", recent[0]["path"].dump()));
    // This is a second process, so it has nothing but the stored files to go by. The path is taken
    // from the list's own answer, which shows that the entry can be handed straight to
    // project_open.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(ok(out[0]), created);
    EXPECT_EQ(ok(out[1])["title"], "Contoh: Flora & Fauna Indonesia");
}

TEST_F(ProjectCommands, SampleProjectStatisticsAndChangeLog) {
    // dashboard_stats comes first, before a project exists, to get the refusal; the figures are
    // read from the third answer, after the sample was created.
    auto out = run(fmt::format(R"(dashboard_stats
project_create {{"path": {}, "title": "Contoh", "sample": true}}
dashboard_stats
change_log
change_log {{"limit": 2}}
taxa_list {{"q": {{}}}}
taxa_list {{"q": {{"text": "harimau"}}}}
taxa_list {{"q": {{"subsetId": 2}}}}
)",
                               quoted(dir / "Contoh")));
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], "err Belum ada proyek yang dibuka");
    Json stats = ok(out[2]);
    // 39 taxa of which 13 at species level or below with a binomial: the
    // twelve rows and Panthera tigris; 40 contents over 8 topics.
    EXPECT_EQ(stats["taxa"], 39);
    EXPECT_EQ(stats["species"], 13);
    EXPECT_EQ(stats["topics"], 8);
    EXPECT_EQ(stats["filled"], 40);
    EXPECT_EQ(stats["terms"], 4);
    EXPECT_EQ(stats["altNames"], 23);
    EXPECT_EQ(stats["trash"], 0);
    Json log = ok(out[3]);
    ASSERT_EQ(log.size(), 39u) << "one entry per inserted taxon";
    // The log runs from newest to oldest: entry 0 is the last taxon inserted and entry 38 the
    // first, Plantae.
    EXPECT_EQ(log[0]["summary"], "Rhinoceros sondaicus");
    EXPECT_EQ(log[38]["summary"], "Plantae");
    EXPECT_EQ(ok(out[4]).size(), 2u);

    EXPECT_EQ(ok(out[5])["total"], 39);
    Json tiger = ok(out[6]);
    // The scientific name does not contain "harimau", so the hit must come through other text
    // stored for the taxon, here the common name "Harimau sumatra" in different letter case. The
    // check is fatal because the row is indexed next.
    ASSERT_EQ(tiger["total"], 1);
    EXPECT_EQ(tiger["rows"][0]["scientificName"], "Panthera tigris sumatrae");
    EXPECT_EQ(tiger["rows"][0]["rank"], "subspecies");
    EXPECT_EQ(tiger["rows"][0]["family"], "Felidae");
    EXPECT_EQ(tiger["rows"][0]["commonName"], "Harimau sumatra");
    EXPECT_EQ(tiger["rows"][0]["filledTopics"], 3);
    // The second subset made is "Dilindungi".
    std::vector<std::string> protected_names;
    // The answer is held in a variable because a loop over ok(out[7])["rows"] would refer into a
    // temporary that may be gone before the first row is read.
    const Json in_subset = ok(out[7]);
    for (const auto& row : in_subset["rows"]) protected_names.push_back(row["scientificName"]);
    // Sorted so that the check is about who belongs to the subset and not about the order of the
    // rows.
    std::sort(protected_names.begin(), protected_names.end());
    EXPECT_EQ(protected_names,
              (std::vector<std::string>{"Panthera tigris sumatrae", "Rafflesia arnoldii", "Varanus komodoensis"}));
}

TEST_F(ProjectCommands, OpenRefusalsCarryTheirMessages) {
    // A folder with the right extension but no data.sqlite in it.
    fs::create_directories(dir / "Kosong.tanakora");
    const auto newer = dir / "Baru.tanakora";
    fs::create_directories(newer);
    {
        // The inner scope closes this connection before the child process opens the same file.
        auto c = db_open(newer / "data.sqlite");
        ASSERT_TRUE(c);
        // SQLite keeps user_version in the database file itself; the value 2 is already above what
        // the program accepts.
        ASSERT_TRUE(c->exec("PRAGMA user_version = 2"));
    }
    auto out = run(fmt::format("project_open {{\"path\": {}}}\nproject_open {{\"path\": {}}}\nproject_open {{}}\n",
                               quoted(dir / "Kosong.tanakora"), quoted(newer)));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "err Bukan proyek Tanakora yang valid (data.sqlite tidak ditemukan)");
    EXPECT_EQ(out[1], "err Proyek ini dibuat dengan versi Tanakora yang lebih baru. Perbarui aplikasi Anda.");
    EXPECT_EQ(out[2], "err command project_open missing required key path");
    EXPECT_TRUE(prefs_load().recent.empty()) << "a refused folder is not a recent project";
}

TEST_F(ProjectCommands, CreateRefusesAnExistingProject) {
    // The numbered placeholder {0} puts the same path into all three commands. The first also
    // shows that a null blankColumns is accepted, as if the key were absent.
    auto out = run(fmt::format(R"(project_create {{"path": {0}, "title": "P", "sample": false, "blankColumns": null}}
project_create {{"path": {0}, "title": "P", "sample": false}}
project_create {{"path": {0}, "title": "P"}}
)",
                               quoted(dir / "P")));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(ok(out[0])["title"], "P");
    EXPECT_EQ(out[1], "err Proyek sudah ada di lokasi tersebut");
    // The project exists by now, yet the missing key is what gets reported: the arguments are
    // decoded before the folder is looked at.
    EXPECT_EQ(out[2], "err command project_create missing required key sample");
}

TEST_F(ProjectCommands, SettingsAreWrittenAndMalformedValuesRefused) {
    auto out = run(fmt::format(R"(project_create {{"path": {}, "title": "P", "sample": false}}
project_settings_set {{"values": {{"title": "Flora Bogor", "license": "CC BY 4.0"}}}}
project_settings_set {{"values": {{"title": 5}}}}
project_settings_set {{"values": []}}
project_settings_set {{"values": {{}}}}
)",
                               quoted(dir / "P")));
    ASSERT_EQ(out.size(), 5u);
    // The answer to a write is the project's information after it, so the new values can be read
    // without another command.
    Json info = ok(out[1]);
    EXPECT_EQ(info["title"], "Flora Bogor");
    EXPECT_EQ(info["license"], "CC BY 4.0");
    // The message names the column, the type expected and the type received, so the wording
    // depends on the value sent, here the integer 5.
    EXPECT_EQ(out[2],
              "err invalid args `values` for command `project_settings_set`: kolom `title`: diharapkan teks, bukan "
              "bilangan bulat");
    EXPECT_EQ(out[3], "err invalid args `values` for command `project_settings_set`: diharapkan objek, bukan larik");
    // An empty set of values is accepted and changes nothing. Its answer equals that of the first
    // write, which also shows that the two refused calls in between left the title alone.
    EXPECT_EQ(ok(out[4]), info);
}

TEST_F(ProjectCommands, CreateRefusesAPathWithoutAFolderName) {
    // Run from the temporary folder, so that a path taken as relative to the
    // working folder would show up there.
    const fs::path was = fs::current_path();
    // The child inherits the working folder, which belongs to the whole test process; it is put
    // back at the end so that later tests start from where they expect.
    fs::current_path(dir.path());
    // The machine may already have a folder of that name, so the test compares before and after
    // instead of asking that there be none.
    const bool root_had_one = fs::exists("/.tanakora");
    // Besides empty text, slashes and blanks, the list has paths whose parent is good but whose
    // last part is blank, once with a slash at the end. Adding the extension to such a path would
    // give a folder with no real name, such as "/.tanakora".
    for (const std::string& path : std::vector<std::string>{"", "/", "///", "   ", "\t", (dir / "  ").string(),
                                                             (dir / " " / "").string()}) {
        auto out = run(fmt::format(R"(project_create {{"path": {}, "title": "P", "sample": false}}
project_info
)",
                                   Json(path).dump()));
        // The path is put in quotation marks in the failure text because several of the cases
        // would otherwise be invisible.
        ASSERT_EQ(out.size(), 2u) << '"' << path << '"';
        EXPECT_TRUE(out[0].starts_with("err Gagal membuat folder proyek")) << '"' << path << "\": " << out[0];
        EXPECT_EQ(out[1], "err Belum ada proyek yang dibuka") << '"' << path << '"';
        // Checked after each path, since a refusal must also leave no half-made folder behind.
        EXPECT_TRUE(fs::is_empty(dir.path())) << '"' << path << '"';
    }
    EXPECT_EQ(fs::exists("/.tanakora"), root_had_one);
    fs::current_path(was);
}

TEST_F(ProjectCommands, PreferencesRoundTripAndBadArgumentsWriteNothing) {
    // This script does not go through fmt::format, so its braces are single. One process runs it
    // all, and the last two prefs_set calls before recent_remove fail for different reasons: a
    // wrong type and a missing key.
    auto out = run(R"(prefs_get
prefs_set {"p": {"theme": "dark", "lain": 1}}
prefs_get
prefs_set {"p": {"backupKeep": -1}}
prefs_set {"p": {"palette": "hutan", "palette": "oranye"}}
prefs_set {"p": {"mapCustom": [1, 2, 3]}}
prefs_set {}
recent_remove {"path": "/tidak/ada"}
startup_project
)");
    ASSERT_EQ(out.size(), 9u);
    // With nothing stored yet, the answer must be the default preferences, compared as text and so
    // including the order of the keys.
    EXPECT_EQ(out[0], "ok " + prefs_to_json(prefs_default()).dump());
    EXPECT_EQ(out[1], "ok null");
    Json got = ok(out[2]);
    EXPECT_EQ(got["theme"], "dark");
    // Two keys were sent and 22 come back: the answer is the whole record, not an echo of what was
    // set.
    EXPECT_EQ(got.size(), 22u);
    EXPECT_EQ(out[3],
              "err invalid args `p` for command `prefs_set`: struct Prefs: kolom `backupKeep`: diharapkan bilangan bulat tak negatif, "
              "bukan -1");
    EXPECT_TRUE(out[4].starts_with("err invalid args `p` for command `prefs_set`: ")) << out[4];
    EXPECT_TRUE(out[5].starts_with("err invalid args `p` for command `prefs_set`: ")) << out[5];
    EXPECT_EQ(out[6], "err command prefs_set missing required key p");
    // Removing a path that is not in the list is no error, and with no recent project
    // startup_project answers null.
    EXPECT_EQ(out[7], "ok null");
    EXPECT_EQ(out[8], "ok null");
    EXPECT_EQ(prefs_load().theme, "dark") << "refused calls wrote nothing";
}

TEST_F(ProjectCommands, PreferencesRefuseOnlyARepeatedKnownKey) {
    // What the preferences file accepts, prefs_set accepts too: keys of other
    // versions may repeat, the program's own may not.
    struct Case {
        // Kept as raw text because a repeated key would be lost as soon as the object was built as
        // a Json value.
        const char* p;
        const char* answer;
        // The theme stored after the case has run.
        const char* theme;
    } cases[] = {
        {R"({"zzz": 1, "zzz": 2, "theme": "dark"})", "ok null", "dark"},
        {R"({"lain": {"a": 1, "a": 2}, "theme": "light"})", "ok null", "light"},
        {R"({"theme": "dark", "theme": "light"})",
         "err invalid args `p` for command `prefs_set`: kunci `theme` muncul lebih dari sekali", "light"},
        {R"({"zzz": 1, "zzz": 2, "palette": "hutan", "palette": "oranye"})",
         "err invalid args `p` for command `prefs_set`: kunci `palette` muncul lebih dari sekali", "light"},
    };
    // The cases share one home and build on each other: the two refused ones expect "light"
    // because the second case stored it, so their order matters.
    for (const auto& c : cases) {
        auto out = run(fmt::format("prefs_set {{\"p\": {}}}\n", c.p));
        ASSERT_EQ(out.size(), 1u) << c.p;
        EXPECT_EQ(out[0], c.answer) << c.p;
        EXPECT_EQ(prefs_load().theme, c.theme) << c.p;
    }
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

// The program the MCP card names: the tanakora program itself, never a test
// front end that happens to serve the same core.
TEST(McpProgram, TheTanakoraProgramBesideOnThePathOrByName) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    // Makes a file that counts as a program. The stream is a temporary and closes at the end of
    // its statement; a new file has no execute permission, so that is given separately.
    auto program = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
    };
    const fs::path build = dir.path() / "build", bin = dir.path() / "bin";
    program(build / "tests" / "tk-devserver");
    program(bin / "tanakora");
    // The search path begins with a folder that does not exist and an empty entry, and the search
    // has to get past both to reach bin.
    const std::string path_list = "/nonexistent::" + bin.string();

    // The running program has the right name, so its own path is the answer although no file was
    // made there.
    EXPECT_EQ(mcp_program(build / "tanakora", path_list), build / "tanakora");
    // The running program has another name and nothing suitable lies beside it, so the search path
    // decides. With an empty search path the bare name is left.
    EXPECT_EQ(mcp_program(build / "tests" / "tk-devserver", path_list), bin / "tanakora");
    EXPECT_EQ(mcp_program(build / "tests" / "tk-devserver", ""), fs::path("tanakora"));
    program(build / "tests" / "tanakora");
    // Both places now hold the program, and the one beside the caller goes before the one on the
    // search path.
    EXPECT_EQ(mcp_program(build / "tests" / "tk-devserver", path_list), build / "tests" / "tanakora");
    // A file of that name that cannot be run is passed over.
    fs::permissions(build / "tests" / "tanakora", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mcp_program(build / "tests" / "tk-devserver", path_list), bin / "tanakora");
}

}  // namespace
}  // namespace tk
