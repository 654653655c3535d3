// Importing camera photos with their previews, against libvips' own
// vipsthumbnail making the same 360-pixel previews of the same files.
//
// Default: 6 photos of 4000 x 3000 pixels, so a plain `tk_bench` run stays
// short. The full measurement: TK_BENCH_MEDIA_PHOTOS=1000 tk_bench
// --benchmark_filter=MediaImport. Counters: photos_per_s (the import),
// vipsthumbnail_per_s, and ratio = import time / vipsthumbnail time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/project_folder.h"
#include "lib/tool_run.h"
#include "image/image_codec.h"
#include "media/media_import.h"

namespace fs = std::filesystem;

namespace {

int photo_count() {
    const char* v = std::getenv("TK_BENCH_MEDIA_PHOTOS");
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 6;
}

fs::path private_dir() {
    std::string pattern = (fs::temp_directory_path() / "tk-bench-media-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Photo-like content: smooth gradients with fine texture, so the JPEGs have
// the size and decoding cost of camera pictures. Each photo differs in a
// corner, so every one is a new content.
std::vector<fs::path> make_photos(const fs::path& dir, int n) {
    fs::create_directories(dir);
    tk::RgbaImage img{4000, 3000};
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x)
            img.put(x, y, uint8_t(x * 255 / 4000), uint8_t(y * 255 / 3000), uint8_t((x * 7 + y * 13) ^ (x >> 3)), 255);
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < 64; ++k) img.put(k, 0, uint8_t(i), uint8_t(i >> 8), uint8_t(k), 255);
        auto jpeg = tk::jpeg_encode(img, 90);
        if (!jpeg) std::abort();
        fs::path file = dir / ("IMG_" + std::to_string(10000 + i) + ".JPG");
        std::ofstream(file, std::ios::binary) << *jpeg;
        out.push_back(file);
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

static void BM_MediaImportPhotos(benchmark::State& state) {
    const int n = photo_count();
    fs::path root = private_dir();
    auto photos = make_photos(root / "kamera", n);
    double import_s = 0, vips_s = 0;
    for (auto _ : state) {
        fs::path project = root / "proyek";
        fs::remove_all(project);
        fs::create_directories(project);
        std::ofstream(project / "data.sqlite").close();
        auto p = tk::project_folder_open(project);
        if (!p) std::abort();

        auto t0 = std::chrono::steady_clock::now();
        for (const auto& f : photos) {
            auto r = tk::media_file_import(p->connection, project, f, std::nullopt);
            if (!r || !r->created) std::abort();
        }
        import_s = seconds_since(t0);

        fs::path out = root / "vipsthumbnail";
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args = {"-s", "360x360", "-o", (out / "%s.jpg[Q=75,strip]").string()};
        for (const auto& f : photos) args.push_back(f.string());
        auto t1 = std::chrono::steady_clock::now();
        auto rc = tk::tool_run("/usr/bin/vipsthumbnail", args);
        vips_s = seconds_since(t1);
        if (!rc || *rc != 0) state.SkipWithError("vipsthumbnail (libvips-tools) did not run");
        state.SetIterationTime(import_s);
    }
    state.counters["photos"] = n;
    state.counters["photos_per_s"] = n / import_s;
    state.counters["vipsthumbnail_per_s"] = n / vips_s;
    state.counters["ratio"] = import_s / vips_s;
    fs::remove_all(root);
}
BENCHMARK(BM_MediaImportPhotos)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
