/*
 * Builds a job body from a small JSON description, for driving the job machinery through progress,
 * failure and cancelling. The body reads from its connection, optionally waits for a cancel, then
 * counts its steps and returns a JSON summary.
 */
#include "support/demo_job.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

namespace tk::testing {

DemoJob demo_job_from_json(const Json& j) {
    DemoJob d;
    if (!j.is_object()) return d;
    // A negative, fractional or wrongly typed value is ignored like a missing key, so the default
    // stays.
    if (auto it = j.find("steps"); it != j.end() && it->is_number_unsigned()) d.steps = it->get<uint64_t>();
    if (auto it = j.find("delayMs"); it != j.end() && it->is_number_unsigned()) d.delay_ms = it->get<uint64_t>();
    if (auto it = j.find("failAt"); it != j.end() && it->is_number_unsigned()) d.fail_at = it->get<uint64_t>();
    if (auto it = j.find("waitCancel"); it != j.end() && it->is_boolean()) d.wait_cancel = it->get<bool>();
    return d;
}

JobBody demo_job_body(DemoJob job) {
    return [job](OpenProject& project, JobCtx& ctx) -> Result<OrderedJson> {
        // Touch the job's own connection so a broken one shows up here.
        TK_ASSIGN(auto version, project.connection.query_int("PRAGMA user_version"));
        if (job.wait_cancel) {
            // The limit only ends a job nobody cancels; a busy machine may
            // take seconds to deliver the cancel.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            // Leaving this loop does not end the job; the cancel is acted on at the checkpoint of
            // the first step.
            while (!is_cancelled(ctx) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (uint64_t i = 0; i < job.steps; ++i) {
            TK_TRY(job_checkpoint(ctx));
            if (job.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(job.delay_ms));
            // Steps count from 0 here but from 1 in the progress: with fail_at 1, "langkah 1" is
            // reported, then "Langkah 1 gagal" follows.
            if (job.fail_at && *job.fail_at == i)
                return fail(Error("disk penuh").wrap(fmt::format("Langkah {} gagal", i)));
            job_progress(ctx, i + 1, job.steps, fmt::format("langkah {}", i + 1));
        }
        OrderedJson r = OrderedJson::object();
        r["steps"] = job.steps;
        r["userVersion"] = version.value_or(-1);
        return r;
    };
}

}  // namespace tk::testing
