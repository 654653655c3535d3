/*
 * Checks command dispatch at three levels. The table tests look at the command list and its lookup
 * directly. The TkIpc tests feed request lines to the tk-ipc process and compare the lines it
 * prints, where an answer starts with "ok" or "err" and job progress arrives as "event job" lines.
 * The last test calls with_project in this process with handlers that throw, and checks that the
 * project stays usable afterwards. Jobs and project commands need an open project, so several
 * cases first prove the refusal without one.
 */
#include "commands/ipc.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <stdexcept>

#include "commands/handler.h"
#include "commands/ipc_table.h"
#include "support/process.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::TempDir;

TEST(IpcTable, HoldsEveryCommandOnceWithItsMode) {
    std::set<std::string_view> names;
    // Indexed by the numeric value of CommandMode, so the three modes must keep the values 0 to 2.
    int by_mode[3] = {0, 0, 0};
    for (const auto& c : ipc_commands()) {
        // insert reports false for a name already seen, which catches a command listed twice.
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_GE(c.name.size(), 7u) << c.name;
        EXPECT_LE(c.name.size(), 22u) << c.name;
        // Compares addresses: the lookup must return the table's own entry, not merely one with an
        // equal name.
        EXPECT_EQ(ipc_command_find(c.name), &c);
        ++by_mode[static_cast<int>(c.mode)];
    }
    // A new command changes this total and the count of its mode together: 108 + 11 + 16 = 135.
    EXPECT_EQ(names.size(), 135u);
    EXPECT_EQ(by_mode[static_cast<int>(CommandMode::sync)], 108);
    EXPECT_EQ(by_mode[static_cast<int>(CommandMode::async)], 11);
    EXPECT_EQ(by_mode[static_cast<int>(CommandMode::job)], 16);
}

TEST(IpcTable, MatchingIsExactAndCaseSensitive) {
    EXPECT_NE(ipc_command_find("taxa_list"), nullptr);
    // Near misses of real names: other case, a space on either side, a cut or lengthened name, and
    // the empty string. A lookup by prefix or with trimming would let some of them through.
    for (std::string_view near : {"Taxa_list", "taxa_list ", " taxa_list", "taxa", "taxa_lis", "taxa_listt",
                                  "TAXA_LIST", "", "ai_ste", "occurrence_delete_manyy"})
        EXPECT_EQ(ipc_command_find(near), nullptr) << '"' << near << '"';
}

// Runs one tk-ipc process over the whole input and returns its output lines. Refused commands must
// still leave the exit code at 0, so anything else fails the calling test.
std::vector<std::string> run_ipc(const std::string& input, const std::map<std::string, std::string>& env = {}) {
    auto r = testing::run_process(tk::testing::ipc_exe(), {}, input, env);
    EXPECT_EQ(r.exit_code, 0);
    return testing::split_lines(r.out);
}

TEST(TkIpc, DispatcherErrorTexts) {
    struct Case {
        std::string line;
        std::string answer;
    } cases[] = {
        {"Taxa_list {}", "err Command Taxa_list not found"},
        {"taxa {}", "err Command taxa not found"},
        {"nonexistent_command_name_x {}", "err Command nonexistent_command_name_x not found"},
        {"job_cancel {}", "err command job_cancel missing required key id"},
        {"job_cancel", "err command job_cancel missing required key id"},
        {R"(job_cancel {"id":"7"})",
         "err invalid args `id` for command `job_cancel`: diharapkan bilangan bulat tak negatif, bukan teks"},
        {R"(job_cancel {"id":-1})",
         "err invalid args `id` for command `job_cancel`: diharapkan bilangan bulat tak negatif, bukan -1"},
        {R"(job_cancel {"id":1.5})",
         "err invalid args `id` for command `job_cancel`: diharapkan bilangan bulat tak negatif, bukan bilangan desimal"},
        {R"(job_cancel {"id":null})",
         "err invalid args `id` for command `job_cancel`: diharapkan bilangan bulat tak negatif, bukan null"},
        {R"(job_cancel {"id":3,"id":4})",
         "err invalid args `id` for command `job_cancel`: kunci `id` muncul lebih dari sekali"},
        {R"(job_cancel {"id":3,"other":"ignored"})", "ok null"},
        {"job_cancel [3]", "err Argumen perintah `job_cancel` harus berupa objek JSON, bukan larik"},
        {"tk_test_job {}", "err Belum ada proyek yang dibuka"},
        {R"(export_run {"options":{}})", "err Belum ada proyek yang dibuka"},
    };
    // All cases go through one process, so a refused line must not disturb those after it. No
    // project is ever opened, hence the last two refusals, and cancelling job 3 answers "ok null"
    // although no such job was started.
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    auto lines = run_ipc(input);
    // Exactly one output line for each request, which the pairing by index below needs; a stray
    // event line would fail here.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].answer) << cases[i].line;
}

TEST(TkIpc, KnownNamesReachTheirHandlerInEveryMode) {
    // Whatever a handler answers today, a name of the table is never "not found":
    // one of each mode, the async one answered from the worker pool.
    auto lines = run_ipc("templates_list {}\ngeo_regions {}\nimport_xml {}\n");
    // The handlers may well answer "err", as no project is open and import_xml lacks its path.
    // Only the "not found" text is ruled out.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) EXPECT_EQ(l.find("not found"), std::string::npos) << l;
}

TEST(TkIpc, JobsReportThroughEventsAndCancel) {
    TempDir dir;
    auto folder = testing::make_empty_project(dir / "p.tanakora");
    // The first job is refused before the project is open and uses up no id, so the three after it
    // get 1, 2 and 3. The fixed id in job_cancel depends on that: it must name the job that waits
    // to be cancelled.
    std::string input = "tk_test_job {}\n"
                        "tk_test_open {\"path\":\"" + folder.string() + "\"}\n"
                        "tk_test_job {\"steps\":3}\n"
                        "tk_test_job {\"steps\":3,\"failAt\":2}\n"
                        "tk_test_job {\"waitCancel\":true}\n"
                        "job_cancel {\"id\":3}\n";
    auto lines = run_ipc(input);
    std::vector<std::string> answers;
    std::map<uint64_t, std::vector<Json>> events;
    // Answers keep the order of the requests, but events of running jobs can fall between them, so
    // the two are separated before comparing.
    for (const auto& l : lines) {
        if (l.starts_with("event job ")) {
            Json e = Json::parse(l.substr(10));
            events[e["id"].get<uint64_t>()].push_back(e);
        } else {
            answers.push_back(l);
        }
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"err Belum ada proyek yang dibuka", "ok null", "ok 1", "ok 2",
                                                 "ok 3", "ok null"}));
    ASSERT_EQ(events.size(), 3u);
    for (auto& [id, evs] : events) {
        ASSERT_FALSE(evs.empty());
        EXPECT_EQ(evs.back()["finished"], true) << id;
        // Together with the check above, this means one final event for each job, and nothing
        // after it.
        for (size_t i = 0; i + 1 < evs.size(); ++i) EXPECT_EQ(evs[i]["finished"], false);
    }
    EXPECT_EQ(events[1].back()["error"], nullptr);
    EXPECT_EQ(events[1].back()["result"]["steps"], 3);
    EXPECT_EQ(events[2].back()["error"], "Langkah 2 gagal: disk penuh");
    EXPECT_EQ(events[3].back()["error"], "Dibatalkan oleh pengguna");
}

TEST(WithProject, AFailingHolderFailsItsCommandAloneAndLeavesTheSlotUsable) {
    TempDir dir;
    AppState st;
    // Counts the row that half_write inserts. It reads on the project's own connection, which
    // would see an uncommitted row, so 0 proves that the write was rolled back and not merely left
    // pending.
    auto probe = [](OpenProject& p) -> Result<int64_t> {
        TK_ASSIGN(auto v, p.connection.query_int("SELECT COUNT(*) FROM setting WHERE key = 'uji.setengah'"));
        return v.value_or(-1);
    };
    EXPECT_EQ(with_project(st, probe).error().text(), "Belum ada proyek yang dibuka");

    auto p = project_folder_open(testing::make_empty_project(dir / "a.tanakora"));
    ASSERT_TRUE(p);
    ASSERT_TRUE(app_state_install_project(st, std::move(*p)));
    EXPECT_EQ(*with_project(st, probe), 0);

    // A write left half-done inside an open transaction, as a handler that
    // runs out of memory in the middle of a bulk edit leaves it.
    auto half_write = [](OpenProject& p) {
        // The transaction is opened here and deliberately never committed or rolled back; ending
        // it is left to with_project when the handler throws.
        ASSERT_TRUE(p.connection.exec("BEGIN IMMEDIATE"));
        ASSERT_TRUE(p.connection.exec("INSERT INTO setting(key, value) VALUES('uji.setengah', 'x')"));
    };
    struct Case {
        const char* name;
        std::function<void(OpenProject&)> before;
        std::function<void()> raise;
        std::string text;
    };
    // The texts differ in two ways. The mention of cancelled changes appears just for the cases
    // that leave a transaction open, and the ending is what() for a standard exception but a fixed
    // phrase for the thrown int, which has none.
    const std::vector<Case> cases = {
        {"bacaan", [](OpenProject&) {}, [] { throw std::runtime_error("boom"); },
         "Perintah berhenti karena galat internal: boom"},
        {"memori", half_write, [] { throw std::bad_alloc(); },
         "Memori tidak cukup untuk menyelesaikan perintah ini; perubahan yang belum selesai dibatalkan: std::bad_alloc"},
        {"bukan-exception", half_write, [] { throw 42; },
         "Perintah berhenti karena galat internal; perubahan yang belum selesai dibatalkan: pengecualian tak dikenal"},
    };
    for (const auto& c : cases) {
        auto thrower = [&](OpenProject& op) -> Result<int64_t> {
            c.before(op);
            c.raise();
            // Never reached, since each raise throws.
            return 0;
        };
        EXPECT_EQ(with_project(st, thrower).error().text(), c.text) << c.name;
        EXPECT_EQ(*with_project(st, probe), 0) << c.name << ": the half-done write is gone";
        // Uses another key than the probe, so its row does not disturb the count of 0 in the next
        // round. The same key is written in every round, hence OR REPLACE.
        EXPECT_TRUE(with_project_write(st, [](OpenProject& op) -> Result<int64_t> {
            TK_TRY(op.connection.exec("INSERT OR REPLACE INTO setting(key, value) VALUES('uji.lanjut', 'y')"));
            return 1;
        })) << c.name << ": the next write goes through";
    }
    // Closing empties the slot, and the probe gets the same refusal as before the project was
    // installed.
    EXPECT_TRUE(app_state_close_project(st));
    EXPECT_EQ(with_project(st, probe).error().text(), "Belum ada proyek yang dibuka");
}

}  // namespace
}  // namespace tk
