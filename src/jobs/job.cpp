/*
 * Runs a body of work on a detached thread and reports its progress and end through a sink.
 * Starting a job takes an id, enters its cancel flag in the application's table, counts the thread
 * and launches it; the thread opens the project, runs the body, closes the project and sends the
 * final report, which takes the flag out again. The context carries the flag and the report clock
 * by shared pointer, so copies of it act on the same job. The application state is held by
 * reference and must outlive the jobs.
 */
#include "jobs/job.h"

#include <condition_variable>
#include <exception>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "db/write_wait.h"

namespace tk {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kThrottle = std::chrono::milliseconds(100);

// Job threads are detached (nothing joins a job), so the front ends that
// need to wait for them count them here.
struct LiveThreads {
    // Guards `count`; `idle` is signalled when it falls to zero.
    std::mutex mutex;
    std::condition_variable idle;
    size_t count = 0;
};

LiveThreads& live_threads() {
    static LiveThreads* lt = new LiveThreads;  // outlives every detached thread
    return *lt;
}

std::string exception_message(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return fmt::format("Galat internal: {}", ex.what());
    } catch (...) {
        return "Galat internal tak dikenal";
    }
}

void job_thread(std::filesystem::path folder, JobBody body, JobCtx ctx) {
    // A job waits for a sibling job's writes however long they take; the
    // window's own thread must not.
    db::write_wait_patient_here();
    // Declared outside the block so that the result outlives the project connection it was made
    // with.
    Result<OrderedJson> outcome;
    {
        auto project = project_folder_open(folder);
        if (!project) {
            outcome = fail(std::move(project).error());
        } else {
            try {
                outcome = body(*project, ctx);
            } catch (...) {
                // An exception leaving a detached thread would end the whole process, so it
                // becomes an ordinary failure of the job.
                outcome = fail(exception_message(std::current_exception()));
            }
        }
        // The connection closes here, before the final report, so whoever
        // reacts to the report finds the database free of this job.
    }
    // Whatever the body captured is released before the final report too, for the same reason as
    // the connection.
    body = nullptr;
    job_finish(ctx, std::move(outcome));
}

}  // namespace

OrderedJson to_json(const JobUpdate& u) { return record_to_json(u); }

void JobEventSink::emit(const JobUpdate& update) {
    st_.emit("job", json_dump(to_json(update)));
    if (update.finished) {
        // Takes `jobs_mutex` itself, so nobody may send a final report while holding it.
        std::lock_guard lock(st_.jobs_mutex);
        st_.jobs.erase(update.id);
    }
}

JobCtx job_ctx_new(std::string label, uint64_t id, std::shared_ptr<JobSink> sink) {
    JobCtx ctx;
    ctx.label = std::move(label);
    ctx.id = id;
    ctx.cancel = std::make_shared<std::atomic<bool>>(false);
    ctx.sink = std::move(sink);
    ctx.last_report = std::make_shared<JobReportClock>();
    ctx.last_report->at = Clock::now() - std::chrono::seconds(1);
    return ctx;
}

std::shared_ptr<std::atomic<bool>> job_cancel_flag_register(AppState& st, uint64_t id,
                                                            std::shared_ptr<std::atomic<bool>> flag) {
    auto& slot = st.jobs[id];
    // After the swap `flag` holds the slot's former content, which is null for a new id.
    std::swap(slot, flag);
    return flag;
}

void job_progress(JobCtx& ctx, uint64_t done, uint64_t total, std::string_view message) {
    // Held until the sink has returned, which keeps reports from several threads in order. A sink
    // must therefore not call job_progress on the same context.
    std::lock_guard lock(ctx.last_report->mutex);
    if (done < total) {
        auto now = Clock::now();
        // A clock reading before the last report cannot be measured; it
        // counts as too soon.
        if (now < ctx.last_report->at || now - ctx.last_report->at < kThrottle) return;
    }
    // Dropped reports leave the time as it was. With calls at 0, 60 and 120 ms the second is
    // dropped and the third passes, being 120 ms after the last one sent.
    ctx.last_report->at = Clock::now();
    JobUpdate u;
    u.id = ctx.id;
    u.label = ctx.label;
    u.done = done;
    u.total = total;
    u.message = std::string(message);
    if (ctx.sink) ctx.sink->emit(u);
}

// Does not take the report lock, so the body's own worker threads must have ended before this is
// called, or a progress report could follow the final one.
void job_finish(JobCtx& ctx, Result<OrderedJson> outcome) {
    JobUpdate u;
    u.id = ctx.id;
    u.label = ctx.label;
    u.done = 1;
    u.total = 1;
    u.finished = true;
    if (outcome) {
        u.result = std::move(*outcome);
    } else {
        u.error = outcome.error().text();
    }
    if (ctx.sink) ctx.sink->emit(u);
}

// A context without a flag counts as not cancelled.
bool is_cancelled(const JobCtx& ctx) { return ctx.cancel && ctx.cancel->load(); }

Error job_cancelled() { return Error(kJobCancelledText); }

Status job_checkpoint(const JobCtx& ctx) {
    if (is_cancelled(ctx)) return fail(job_cancelled());
    return {};
}

Error job_cancelled_after(const std::vector<JobWritten>& written) {
    std::vector<std::string> parts;
    for (const JobWritten& w : written)
        if (w.count > 0) parts.push_back(fmt::format("{} {}", w.count, w.what));
    if (parts.empty()) return job_cancelled();
    std::string list = parts.front();
    // The last part is joined with " dan " and those before it with commas: counts 3, 4 and 5 read
    // "3 a, 4 b dan 5 c".
    for (size_t i = 1; i < parts.size(); ++i) list += (i + 1 == parts.size() ? " dan " : ", ") + parts[i];
    return Error(fmt::format("{}. Sudah tersimpan sebelumnya: {}.", kJobCancelledText, list));
}

Status job_checkpoint(const JobCtx& ctx, const std::vector<JobWritten>& written) {
    if (is_cancelled(ctx)) return fail(job_cancelled_after(written));
    return {};
}

Result<OrderedJson> job_start(AppState& st, std::string label, JobBody body) {
    std::filesystem::path folder;
    {
        std::shared_lock lock(st.project_root_mutex);
        if (!st.project_root) return fail(kNoProjectOpen);
        folder = *st.project_root;
    }
    // fetch_add answers the value before the addition; adding one makes the first id 1 when the
    // counter starts at 0.
    uint64_t id = st.next_job_id.fetch_add(1) + 1;
    JobCtx ctx = job_ctx_new(std::move(label), id, std::make_shared<JobEventSink>(st));
    {
        // Entered before the thread exists: a quick job may send its final report at once, and an
        // entry made after that would never be removed.
        std::lock_guard lock(st.jobs_mutex);
        job_cancel_flag_register(st, id, ctx.cancel);
    }
    auto& lt = live_threads();
    {
        // Counted here and not in the thread, so a jobs_wait_all right after the start cannot see
        // zero before the thread has begun.
        std::lock_guard lock(lt.mutex);
        ++lt.count;
    }
    try {
        std::thread([folder = std::move(folder), body = std::move(body), ctx = std::move(ctx)]() mutable {
            job_thread(std::move(folder), std::move(body), std::move(ctx));
            auto& lt = live_threads();
            // Counted down after job_thread has returned, so whoever waits for the jobs knows that
            // their final reports are out.
            std::lock_guard lock(lt.mutex);
            if (--lt.count == 0) lt.idle.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        {
            std::lock_guard lock(lt.mutex);
            // The thread never ran, so its count and its table entry are taken back here; no final
            // report is sent, and the caller gets the failure instead.
            if (--lt.count == 0) lt.idle.notify_all();
        }
        std::lock_guard lock(st.jobs_mutex);
        st.jobs.erase(id);
        return fail(Error("Gagal memulai pekerjaan").caused_by(e.what()));
    }
    return OrderedJson(id);
}

JobCtx job_ctx_for_ai_tool(AppState& st, std::string_view tool_label) {
    uint64_t id = st.next_job_id.fetch_add(1) + 1;
    JobCtx ctx = job_ctx_new(fmt::format("Asisten AI · {}", tool_label), id, std::make_shared<JobEventSink>(st));
    {
        std::lock_guard lock(st.jobs_mutex);
        job_cancel_flag_register(st, id, ctx.cancel);
    }
    // The lock on the job table is already released, so the two mutexes are never held together
    // here and need no fixed order.
    std::lock_guard lock(st.ai_cancels_mutex);
    st.ai_cancels.push_back(ctx.cancel);
    return ctx;
}

void job_cancel(AppState& st, uint64_t id) {
    std::lock_guard lock(st.jobs_mutex);
    // Only sets the flag; the entry stays until the final report, and the body stops when it next
    // looks.
    if (auto it = st.jobs.find(id); it != st.jobs.end() && it->second) it->second->store(true, std::memory_order_release);
}

void jobs_wait_all() {
    auto& lt = live_threads();
    std::unique_lock lock(lt.mutex);
    // Must not be called from a job's own thread, whose count would then never drop.
    lt.idle.wait(lock, [&] { return lt.count == 0; });
}

}  // namespace tk
