// Long operations run as jobs: the command that asks for one answers at once
// with an id, the work runs on a thread of its own with its own database
// connection, reports progress as event "job" and ends with exactly one final
// report carrying its result or its failure text. Cancellation is
// cooperative: the body looks at its flag at its own checkpoints.
//
// The same bodies also run from the command line and from AI tools; only the
// receiver of the reports (`JobSink`) differs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/project_folder.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct AppState;

inline constexpr const char* kJobCancelledText = "Dibatalkan oleh pengguna";

struct JobUpdate {
    uint64_t id = 0;
    std::string label;
    uint64_t done = 0;
    uint64_t total = 0;
    std::string message;
    bool finished = false;
    std::optional<std::string> error;
    // Null unless this is the final report of a job that succeeded.
    OrderedJson result;
};

constexpr auto record_fields(std::type_identity<JobUpdate>) {
    using U = JobUpdate;
    return std::make_tuple(field("id", &U::id), field("label", &U::label), field("done", &U::done),
                           field("total", &U::total), field("message", &U::message), field("finished", &U::finished),
                           field("error", &U::error), field("result", &U::result));
}

// The keys in field order.
OrderedJson to_json(const JobUpdate& u);

class JobSink {
public:
    virtual ~JobSink() = default;
    virtual void emit(const JobUpdate& update) = 0;
};

// Sends every report as event "job"; a final report also takes the job out
// of the application's job table, so a cancel after the end finds nothing.
class JobEventSink : public JobSink {
public:
    explicit JobEventSink(AppState& st) : st_(st) {}
    void emit(const JobUpdate& update) override;

private:
    AppState& st_;
};

// Drops every report (jobs that no one watches).
class SilentJobSink : public JobSink {
public:
    void emit(const JobUpdate&) override {}
};

struct JobReportClock {
    std::mutex mutex;
    std::chrono::steady_clock::time_point at;
};

struct JobCtx {
    std::string label;
    uint64_t id = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<JobSink> sink;
    // Time of the last progress report; starts a second in the past so the
    // first report always passes the throttle.
    std::shared_ptr<JobReportClock> last_report;
};

JobCtx job_ctx_new(std::string label, uint64_t id, std::shared_ptr<JobSink> sink);

// Puts the flag into the job table; the caller holds `jobs_mutex`. Answers
// the flag it replaced (never, as ids are unique).
std::shared_ptr<std::atomic<bool>> job_cancel_flag_register(AppState& st, uint64_t id,
                                                            std::shared_ptr<std::atomic<bool>> flag);

// May send a progress report: at most one per 100 ms, and always when
// done >= total (so the last step and total 0 are never swallowed). Safe to
// call from several worker threads of one job; reports leave in order.
void job_progress(JobCtx& ctx, uint64_t done, uint64_t total, std::string_view message);

// Sends the final report: done 1, total 1, empty message, and either the
// result or the failure's whole chain of messages. Never throttled.
void job_finish(JobCtx& ctx, Result<OrderedJson> outcome);

bool is_cancelled(const JobCtx& ctx);
// The failure a body returns when it sees its flag: "Dibatalkan oleh pengguna".
Error job_cancelled();
// A checkpoint: fails with `job_cancelled()` once the flag is set.
Status job_checkpoint(const JobCtx& ctx);

// What a job had already stored when it was cancelled: a count and what it
// counts ("takson dilengkapi klasifikasinya").
struct JobWritten {
    uint64_t count = 0;
    std::string_view what;
};
// The cancel of a body that stores as it goes and keeps what it stored:
// "Dibatalkan oleh pengguna. Sudah tersimpan sebelumnya: 3 foto dan 12
// okurensi." Counts of 0 are left out; with none left it is the plain
// cancel text. The front ends tell a cancel by the text's start, so the
// sentence always opens with it.
Error job_cancelled_after(const std::vector<JobWritten>& written);
// A checkpoint that fails with `job_cancelled_after(written)`.
Status job_checkpoint(const JobCtx& ctx, const std::vector<JobWritten>& written);

// The work of one job, run on the job's thread with the job's own project
// connection (opened from the folder, closed before the final report).
using JobBody = std::function<Result<OrderedJson>(OpenProject& project, JobCtx& ctx)>;

// The start shared by every job command: reads the open project's folder
// ("Belum ada proyek yang dibuka" when none; no id is used up then), takes
// the next id, registers its cancel flag, starts the thread and answers the
// id as a JSON number. Arguments are decoded and captured by `body` before.
Result<OrderedJson> job_start(AppState& st, std::string label, JobBody body);

// A job context for a long AI tool run inside the interface: the next id,
// label "Asisten AI · {tool_label}", reports as event "job", its flag in the
// job table and in `ai_cancels` (so stopping the assistant stops it too). No
// thread is started: the tool does the work itself and ends with
// `job_finish`.
JobCtx job_ctx_for_ai_tool(AppState& st, std::string_view tool_label);

// Sets the flag of a running job; an unknown or finished id changes nothing.
void job_cancel(AppState& st, uint64_t id);

// Blocks until every job thread started by this process has ended (front
// ends that must not exit under a running job).
void jobs_wait_all();

}  // namespace tk
