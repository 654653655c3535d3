// A job body for tests of the job machinery: counts through its steps,
// reporting each, and can fail at a chosen step or wait to be cancelled.
#pragma once

#include <cstdint>
#include <optional>

#include "jobs/job.h"
#include "lib/json.h"

namespace tk::testing {

struct DemoJob {
    uint64_t steps = 3;
    uint64_t delay_ms = 0;
    // Fails at this step with "Langkah {} gagal: disk penuh" (a message and a cause).
    std::optional<uint64_t> fail_at;
    // Before counting, waits (up to ten seconds) for its cancel flag.
    bool wait_cancel = false;
};

// {"steps", "delayMs", "failAt", "waitCancel"}; missing keys keep the defaults.
DemoJob demo_job_from_json(const Json& j);

JobBody demo_job_body(DemoJob job);

}  // namespace tk::testing
