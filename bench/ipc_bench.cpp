// Job bodies report progress for every record they handle, and every call
// from the interface goes through the dispatcher: both must cost next to
// nothing next to the work itself.
#include <benchmark/benchmark.h>

#include "commands/ipc.h"
#include "jobs/job.h"
#include "app/app_state.h"

namespace {

struct CountingSink : tk::JobSink {
    size_t n = 0;
    void emit(const tk::JobUpdate&) override { ++n; }
};

void BM_JobProgressThrottled(benchmark::State& state) {
    auto sink = std::make_shared<CountingSink>();
    tk::JobCtx ctx = tk::job_ctx_new("Impor tabel", 1, sink);
    uint64_t i = 0;
    for (auto _ : state) tk::job_progress(ctx, ++i % 1000000, 1000000, "baris");
    state.counters["sent"] = static_cast<double>(sink->n);
}
BENCHMARK(BM_JobProgressThrottled);

void BM_DispatchSmallCommand(benchmark::State& state) {
    tk::AppState st;
    for (auto _ : state) {
        tk::ipc_invoke(st, tk::IpcInvocation{"job_cancel", R"({"id":42})",
                                             [](tk::IpcAnswer a) { benchmark::DoNotOptimize(a); }});
    }
}
BENCHMARK(BM_DispatchSmallCommand);

}  // namespace
