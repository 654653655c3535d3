// Opening a project runs the schema step every time; it must stay cheap.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "db/project_folder.h"

static void BM_ProjectOpen(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "tk-bench-open";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "data.sqlite").close();
    for (auto _ : state) {
        auto p = tk::project_folder_open(dir);
        benchmark::DoNotOptimize(p);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProjectOpen);
