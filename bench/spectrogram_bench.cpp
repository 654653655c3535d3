// Spectrograms are drawn on request while the viewer waits and for every
// audio item of an export; the work must stay bounded by the picture's width,
// not by the recording's length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "bench_size.h"
#include "audio/spectrogram.h"
#include "image/text_draw.h"

namespace {

// Builds a repeatable test recording, a wavering tone with faint noise: the fixed seed gives the
// same samples on every run, so timings compare like with like.
tk::AudioSamples noisy_call(uint32_t rate, double seconds) {
    tk::AudioSamples a;
    a.sample_rate = rate;
    const size_t n = size_t(rate * seconds);
    a.samples.resize(n);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits become a fraction from 0 to just under 1, then noise within ±0.01;
        // with the 0.3 tone, samples stay within ±0.31.
        double noise = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.02;
        double t = double(i) / rate;
        a.samples[i] = float(0.3 * std::sin(2 * std::numbers::pi * (2000 + 1500 * std::sin(t * 3)) * t) + noise);
    }
    a.duration = double(n) / rate;
    return a;
}

void BM_SpectrogramLarge(benchmark::State& state) {
    // Built before the loop, so synthesis is not timed; 300 seconds means 13,230,000 samples for
    // the same 1400 by 380 picture as 5 seconds.
    const auto audio = noisy_call(44100, double(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tk::spectrogram_render(audio, 1400, 380, true));
}
BENCHMARK(BM_SpectrogramLarge)->Apply([](benchmark::internal::Benchmark* b) { tk_bench::args(b, {5, 300}, 1); })->Unit(benchmark::kMillisecond);

void BM_SpectrogramThumbnail(benchmark::State& state) {
    const auto audio = noisy_call(22050, 60);
    for (auto _ : state) benchmark::DoNotOptimize(tk::spectrogram_render(audio, 480, 300, false));
}
BENCHMARK(BM_SpectrogramThumbnail)->Unit(benchmark::kMillisecond);

void BM_WatermarkDraw(benchmark::State& state) {
    // One picture serves all iterations, keeping its allocation out of the timing.
    tk::RgbaImage img(1400, 1050, 90, 120, 60, 255);
    for (auto _ : state) tk::watermark_draw(img, "© Balai Taman Nasional Lore Lindu");
}
BENCHMARK(BM_WatermarkDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
