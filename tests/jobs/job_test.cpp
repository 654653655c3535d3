/*
 * Checks how background jobs report, cancel and end, at two levels. The first tests build a JobCtx
 * by hand over a recording sink, so they see which reports pass the throttle and what the final
 * one says. The JobStart tests run whole jobs through an AppState with a project on disk and
 * collect the "job" events its emitter receives. Since jobs run beside the test, they call
 * jobs_wait_all before they look at final events or at the job table.
 */
#include "jobs/job.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/app_state.h"
#include "support/demo_job.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::DemoJob;
using testing::TempDir;

// Keeps the updates that reach the sink, after any throttling, so a report that was held back is
// simply missing. It has no lock, since the tests that use it report from their own thread.
struct RecordingSink : JobSink {
    std::vector<JobUpdate> got;
    void emit(const JobUpdate& u) override { got.push_back(u); }
};

// The done value of each report in order of arrival, enough to tell which calls got through.
std::vector<uint64_t> dones(const RecordingSink& s) {
    std::vector<uint64_t> out;
    for (const auto& u : s.got) out.push_back(u.done);
    return out;
}

TEST(JobProgress, ThrottlesToOneReportPer100msExceptAtTheEnd) {
    auto sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new("Uji", 9, sink);
    job_progress(ctx, 0, 500, "a");  // the first report is never held back
    job_progress(ctx, 1, 500, "b");  // too soon
    job_progress(ctx, 500, 500, "c");  // done reached total: always
    job_progress(ctx, 600, 500, "d");  // beyond total too
    // Four calls came within moments of each other. The one with done 1 is missing; 0 came through
    // as the first, 500 and 600 because they reach the total of 500.
    EXPECT_EQ(dones(*sink), (std::vector<uint64_t>{0, 500, 600}));

    // Moves the time of the last report 150 ms into the past, beyond the 100 ms gap, so the test
    // need not sleep. The next report then passes although 2 of 500 is nowhere near the end.
    ctx.last_report->at -= std::chrono::milliseconds(150);
    job_progress(ctx, 2, 500, "e");
    EXPECT_EQ(dones(*sink).back(), 2u);
    EXPECT_EQ(sink->got.back().message, "e");
    EXPECT_FALSE(sink->got.back().finished);
}

TEST(JobProgress, TotalZeroSendsEveryReport) {
    auto sink = std::make_shared<RecordingSink>();
    JobCtx ctx = job_ctx_new("Uji", 1, sink);
    // Without a known total, done 0 already equals total 0, so the rule for a finished count
    // applies to each call and none is held back.
    for (int i = 0; i < 3; ++i) job_progress(ctx, 0, 0, "menghitung");
    EXPECT_EQ(sink->got.size(), 3u);
}

TEST(JobFinish, FinalReportCarriesResultOrWholeErrorChain) {
    // The expected JSON is compared as text, so the order of the keys counts as well. A wrapped
    // error reads from the outside in: "Gagal menulis" before "disk penuh".
    struct Case {
        Result<OrderedJson> outcome;
        std::string want;
    } cases[] = {
        {OrderedJson{{"added", 2}},
         R"({"id":4,"label":"Impor XML","done":1,"total":1,"message":"","finished":true,"error":null,"result":{"added":2}})"},
        {fail(Error("disk penuh").wrap("Gagal menulis")),
         R"({"id":4,"label":"Impor XML","done":1,"total":1,"message":"","finished":true,"error":"Gagal menulis: disk penuh","result":null})"},
        {fail(job_cancelled()),
         R"({"id":4,"label":"Impor XML","done":1,"total":1,"message":"","finished":true,"error":"Dibatalkan oleh pengguna","result":null})"},
    };
    // The loop variable is not const because the outcome is moved into job_finish.
    for (auto& c : cases) {
        auto sink = std::make_shared<RecordingSink>();
        JobCtx ctx = job_ctx_new("Impor XML", 4, sink);
        // Uses up the free first report, so the final one that follows at once would be dropped if
        // it were throttled. Its 0 of 10 also shows that the final report sets done and total to 1
        // by itself.
        job_progress(ctx, 0, 10, "x");
        job_finish(ctx, std::move(c.outcome));
        job_finish(ctx, OrderedJson(nullptr));  // not throttled either
        ASSERT_EQ(sink->got.size(), 3u);
        // Index 0 is the progress report and index 1 the first finish; the second finish only has
        // to be there.
        EXPECT_EQ(json_dump(to_json(sink->got[1])), c.want);
    }
}

// The cancel of a job that keeps what it stored names what that is, and
// always opens with the plain cancel text the window looks for.
TEST(JobCancelledAfter, NamesWhatWasStoredAndLeavesOutNothingStored) {
    struct Case {
        std::vector<JobWritten> written;
        // Entries with a count of 0 are left out, and if none remains the plain sentence stands
        // alone, without a full stop. Several are joined by commas with "dan" before the last: 3,
        // 1 and 12 give "3 foto, 1 peta dan 12 okurensi".
        const char* want;
    } cases[] = {
        {{}, "Dibatalkan oleh pengguna"},
        {{{0, "foto"}, {0, "okurensi"}}, "Dibatalkan oleh pengguna"},
        {{{2, "takson dilengkapi klasifikasinya"}},
         "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 2 takson dilengkapi klasifikasinya."},
        {{{0, "foto"}, {120, "okurensi"}}, "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 120 okurensi."},
        {{{3, "foto"}, {1, "peta"}, {12, "okurensi"}},
         "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 3 foto, 1 peta dan 12 okurensi."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        const std::string got = job_cancelled_after(c.written).text();
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(got.starts_with(kJobCancelledText));
    }

    // The same list is passed before and after the flag is set: the checkpoint lets the job go on
    // at first, and then fails with the text that names the 5 photos.
    JobCtx ctx = job_ctx_new("Uji", 1, std::make_shared<SilentJobSink>());
    EXPECT_TRUE(job_checkpoint(ctx, {{5, "foto"}}));
    ctx.cancel->store(true);
    auto stopped = job_checkpoint(ctx, {{5, "foto"}});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 5 foto.");
}

// An AppState whose "job" events are kept for inspection.
struct JobsHarness {
    // Declared before the AppState so that it is destroyed after it; the folder outlives the state
    // that has a project open inside it.
    TempDir dir;
    AppState st;
    std::mutex mutex;
    std::vector<Json> events;

    JobsHarness() {
        // Called from the threads of the jobs while the test runs on its own, hence the lock
        // around the list. A failed ASSERT here leaves only this lambda, so an event with another
        // name is not recorded.
        st.emitter = [this](const std::string& name, const std::string& payload) {
            ASSERT_EQ(name, "job");
            std::lock_guard lock(mutex);
            events.push_back(Json::parse(payload));
        };
    }
    // The emitter holds a pointer to this harness, so no job may still be running when its members
    // go away. Waiting here covers tests that returned early from a failed ASSERT too.
    ~JobsHarness() { jobs_wait_all(); }

    void open_project() {
        auto p = project_folder_open(testing::make_empty_project(dir / "proyek.tanakora"));
        ASSERT_TRUE(p) << p.error().text();
        ASSERT_TRUE(app_state_install_project(st, std::move(*p)));
    }
    // Gives the finished event of that job, or a null value if none has come. Takes the mutex
    // itself, so a caller must not hold it.
    Json final_of(uint64_t id) {
        std::lock_guard lock(mutex);
        for (const auto& e : events)
            if (e["id"] == id && e["finished"] == true) return e;
        return nullptr;
    }
    // Meaningful only after jobs_wait_all; before that a running job may still have its entry.
    bool table_empty() {
        std::lock_guard lock(st.jobs_mutex);
        return st.jobs.empty();
    }
};

TEST(JobStart, NoProjectUsesNoIdThenIdsCountFromOne) {
    JobsHarness h;
    auto r = job_start(h.st, "Uji", testing::demo_job_body({}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Belum ada proyek yang dibuka");
    // A refused start must not use up a number, or the first real job below would not get id 1.
    EXPECT_EQ(h.st.next_job_id.load(), 0u);

    h.open_project();
    EXPECT_EQ(*job_start(h.st, "Uji", testing::demo_job_body({.steps = 2})), OrderedJson(1));
    // A body that fails later still starts normally and gets its id; the failure shows only in its
    // final event.
    EXPECT_EQ(*job_start(h.st, "Uji", testing::demo_job_body({.steps = 2, .fail_at = 1})), OrderedJson(2));
    jobs_wait_all();

    EXPECT_EQ(h.final_of(1)["result"]["steps"], 2);
    EXPECT_EQ(h.final_of(1)["error"], nullptr);
    // The body really ran on its own connection to the migrated database.
    EXPECT_EQ(h.final_of(1)["result"]["userVersion"], 1);
    EXPECT_EQ(h.final_of(2)["error"], "Langkah 1 gagal: disk penuh");
    EXPECT_EQ(h.final_of(2)["result"], nullptr);
    EXPECT_TRUE(h.table_empty());
}

TEST(JobStart, CancelStopsTheBodyAtItsCheckpoint) {
    JobsHarness h;
    h.open_project();
    auto id = job_start(h.st, "Uji", testing::demo_job_body({.steps = 5, .wait_cancel = true}));
    ASSERT_TRUE(id);
    job_cancel(h.st, id->get<uint64_t>());
    job_cancel(h.st, id->get<uint64_t>());  // a second cancel changes nothing
    jobs_wait_all();
    Json fin = h.final_of(1);
    EXPECT_EQ(fin["error"], "Dibatalkan oleh pengguna");
    EXPECT_EQ(fin["result"], nullptr);
    EXPECT_TRUE(h.table_empty());
    // The job's entry is gone by now and 77 was never given out; both calls must return without
    // doing anything.
    job_cancel(h.st, 1);  // after the end: nothing to find
    job_cancel(h.st, 77);
    // Taken only after final_of has returned, since that locks the same mutex and std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard lock(h.mutex);
    EXPECT_EQ(h.events.size(), 1u);  // stopped before its first step
}

TEST(JobStart, ProjectThatCannotBeOpenedEndsTheJobWithItsFailure) {
    JobsHarness h;
    std::filesystem::create_directories(h.dir / "kosong");
    {
        std::unique_lock lock(h.st.project_root_mutex);
        // Sets the root directly and skips the normal opening of a project, which is how a folder
        // without a database gets here. job_start then succeeds, and the failure comes as the
        // job's final event.
        h.st.project_root = h.dir / "kosong";
    }
    ASSERT_TRUE(job_start(h.st, "Uji", testing::demo_job_body({})));
    jobs_wait_all();
    Json fin = h.final_of(1);
    EXPECT_EQ(fin["error"], "Bukan proyek Tanakora yang valid (data.sqlite tidak ditemukan)");
    EXPECT_TRUE(h.table_empty());
}

TEST(JobStart, AiToolJobsShareIdsAndAreStoppedWithTheAssistant) {
    JobsHarness h;
    h.open_project();
    // Takes id 1, so the tool's job must get 2 from the same counter.
    ASSERT_TRUE(job_start(h.st, "Uji", testing::demo_job_body({.steps = 1})));
    JobCtx ctx = job_ctx_for_ai_tool(h.st, "Impor tabel");
    EXPECT_EQ(ctx.id, 2u);
    EXPECT_EQ(ctx.label, "Asisten AI · Impor tabel");
    {
        std::lock_guard lock(h.st.ai_cancels_mutex);
        ASSERT_EQ(h.st.ai_cancels.size(), 1u);
        // The list shares the flag with the job's context, so setting it here is what is_cancelled
        // sees below.
        h.st.ai_cancels[0]->store(true);  // what stopping the assistant does
    }
    EXPECT_TRUE(is_cancelled(ctx));
    // This context was not started by job_start, so no runner ends it: the test finishes it
    // itself, which sends the final event and takes the job off the table.
    job_finish(ctx, fail(job_cancelled()));
    jobs_wait_all();
    EXPECT_EQ(h.final_of(2)["error"], "Dibatalkan oleh pengguna");
    EXPECT_TRUE(h.table_empty());
}

}  // namespace
}  // namespace tk
