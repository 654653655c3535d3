// A command's writes are one transaction: whichever statement of an edit
// fails, the project is found exactly as before the call or, when the call
// answered ok, exactly as after a call that met no failure.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/ipc.h"
#include "db/connection.h"
#include "app/app_state.h"
#include "repo/contents.h"
#include "support/project_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;
using testing::TempDir;

// Every row of the tables an edit can touch, times left out (they differ
// between two runs of the same edit).
std::string snapshot(db::Connection& conn) {
    std::string out;
    for (const char* table : {"taxon", "taxon_topic", "content_history", "change_log", "alt_name", "subset_member",
                              "setting"}) {
        // The column list comes from the schema at run time, so a column added to one of these
        // tables is compared without touching this test. quote() is needed because || with a NULL
        // operand gives NULL, which would wipe out the whole row; quote() turns it into the word
        // NULL.
        std::vector<std::string> cols;
        auto info = conn.prepare(fmt::format("SELECT name FROM pragma_table_info('{}')", table)).value();
        while (info.step().value()) {
            std::string name = info.text(0).value();
            if (name != "at" && !name.ends_with("_at")) cols.push_back("quote(\"" + name + "\")");
        }
        // The columns are glued into one text per row and sorted by that text, so the dump does
        // not depend on the order in which rows are stored.
        auto rows = conn.prepare(fmt::format("SELECT {} FROM {} ORDER BY 1", fmt::join(cols, " || '|' || "), table))
                        .value();
        out += std::string(table) + ":\n";
        while (rows.step().value()) out += rows.text(0).value() + "\n";
    }
    auto index = conn.prepare("SELECT rowid || '|' || names || '|' || content FROM search_index ORDER BY rowid").value();
    out += "search_index:\n";
    while (index.step().value()) out += index.text(0).value() + "\n";
    return out;
}

// Holds one open project at a time. A test calls open_fixture() first, since conn() and call()
// both go through `st_`, and may call it again for a new project.
class CommandTransactions : public ::testing::Test {
protected:
    // A fresh project holding one taxon with one content, open in `st`.
    void open_fixture() {
        // The state is replaced before the directory, so the old connection is released while its
        // folder still has an owner.
        st_ = std::make_unique<AppState>();
        dir_ = std::make_unique<TempDir>();
        const auto folder = testing::make_empty_project(dir_->path() / "P.tanakora");
        auto p = project_folder_open(folder);
        ASSERT_TRUE(p) << p.error().text();
        // The search row is written by hand to agree with the content row ('Lama' in both). This
        // runs before the install because the project is moved away there.
        ASSERT_TRUE(p->connection.exec(
            "INSERT INTO topic(id, title) VALUES (1, 'Habitat');"
            "INSERT INTO taxon(id, scientific_name, family, genus) VALUES (1, 'Ficus benjamina', 'Moraceae', 'Ficus');"
            "INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES (1, 1, '<p>Lama</p>', 'Lama');"
            "INSERT INTO search_index(rowid, names, content) VALUES (1, 'Ficus benjamina  Moraceae Ficus ', 'Lama');"));
        ASSERT_TRUE(app_state_install_project(*st_, std::move(*p)));
    }
    db::Connection& conn() { return st_->project->connection; }

    // Returns the answer of one command. The callback writes to a local by reference, so it has to
    // run before ipc_dispatch returns.
    IpcAnswer call(const std::string& command, const std::string& args) {
        IpcAnswer out;
        EXPECT_TRUE(ipc_dispatch(*st_, IpcInvocation{command, args, [&](IpcAnswer a) { out = std::move(a); }}));
        return out;
    }

    // Members are destroyed from the last to the first: the state with its connection, then the
    // project directory, then the home.
    ScopedHome home_;
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<AppState> st_;
};

TEST_F(CommandTransactions, EveryFailingStatementLeavesTheProjectBeforeOrAfter) {
    struct Case {
        const char* command;
        const char* args;
    } cases[] = {
        // A second save within ten minutes keeps a version, rewrites the
        // content, stamps the taxon and refreshes its search row.
        {"content_save", R"({"taxonId": 1, "topicId": 1, "html": "<p>Baru sekali</p>"})"},
        // Family and genus are made first, then the species under them.
        {"taxon_create", R"({"t": {"scientificName": "Artocarpus altilis", "family": "Moraceae"}, "hierarchy": true})"},
        {"taxon_update", R"({"t": {"id": 1, "scientificName": "Ficus elastica", "family": "Moraceae"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        struct Run {
            int64_t n;
            IpcAnswer answer;
            std::string before, after;
        };
        std::vector<Run> runs;
        std::string clean_after;
        // Run n arms the hook with n on a fresh project. The first n at which the hook does not
        // fire is the clean run, and its result is the yardstick for the failed ones; 200 only
        // bounds the search.
        for (int64_t n = 0; n < 200; ++n) {
            open_fixture();
            Run r{n, {}, snapshot(conn()), {}};
            db::fault_inject(conn(), n);
            r.answer = call(c.command, c.args);
            // Read before the hook is disarmed on the next line, and disarmed before the second
            // snapshot, whose own statements could otherwise set off a fault that is still
            // pending.
            const bool fired = !db::fault_pending();
            db::fault_inject(conn(), -1);
            r.after = snapshot(conn());
            if (!fired) {
                ASSERT_TRUE(r.answer.ok) << r.answer.body;
                clean_after = r.after;
                break;
            }
            runs.push_back(std::move(r));
        }
        // A snapshot holds at least the table headings, so an empty string here means that all 200
        // runs met a fault.
        ASSERT_FALSE(clean_after.empty()) << "the edit never ran without a failure";
        ASSERT_GE(runs.size(), 6u) << "too few statements met the hook";
        // The comparison waits until the loop is over, because the clean result is known only
        // after the last run.
        for (const auto& r : runs) {
            SCOPED_TRACE("failing run " + std::to_string(r.n));
            if (r.answer.ok) {
                EXPECT_EQ(r.after, clean_after);
            } else {
                EXPECT_EQ(r.after, r.before);
                EXPECT_TRUE(r.answer.body.starts_with("Disk penuh")) << r.answer.body;
            }
        }
    }
}

TEST_F(CommandTransactions, ConcurrentSavesOfOneContentTakeTurns) {
    open_fixture();
    const auto file = st_->project->path / "data.sqlite";
    constexpr int kSaves = 300;
    // One list per thread, so the savers share no vector and need no lock; the lists are read only
    // after both joins.
    std::vector<std::string> failures[2];
    auto saver = [&](int who) {
        // Each thread opens its own connection to the file, so the 600 saves compete in the
        // database and not over one shared handle.
        auto conn = db_open(file).value();
        for (int i = 0; i < kSaves; ++i) {
            auto r = content_write(conn, 1, 1, fmt::format("<p>Penulis {} simpanan {}</p>", who, i), true);
            if (!r) failures[who].push_back(r.error().text());
        }
    };
    std::thread a(saver, 0), b(saver, 1);
    a.join();
    b.join();
    EXPECT_TRUE(failures[0].empty()) << failures[0].front();
    EXPECT_TRUE(failures[1].empty()) << failures[1].front();
    // Whoever saved last, the search row holds exactly the stored content.
    auto stored = conn().prepare("SELECT plain FROM taxon_topic WHERE taxon_id = 1 AND topic_id = 1").value();
    ASSERT_TRUE(stored.step().value());
    auto row = conn().prepare("SELECT content FROM search_index WHERE rowid = 1").value();
    ASSERT_TRUE(row.step().value());
    EXPECT_EQ(row.text(0).value(), stored.text(0).value());
    // Exactly one row: a refresh that added a row without removing the old one would show here.
    EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM search_index WHERE rowid = 1").value(), 1);
}

}  // namespace
}  // namespace tk
