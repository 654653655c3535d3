/*
 * Turns mono samples into a picture. One windowed FFT per plot column fills a table of decibel
 * levels, statistics over that table choose the highest frequency shown and the colour range, and
 * each plot pixel then looks up one level. The axes are drawn last from the same top frequency, so
 * labels and pixels agree. Calls share only the FFT plans; sample buffers and tables belong to
 * each call. Writing to disk chains loading, rendering, JPEG encoding and the file write.
 */
#include "audio/spectrogram.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include <fftw3.h>

#include "audio/audio_convert.h"
#include "image/image_codec.h"
#include "lib/atomic_write.h"

namespace tk {
namespace {

// FFTW's planner is not thread-safe; its execution is. Plans for the two
// sizes are made once under a lock and then shared by every thread, each
// running them on its own buffers.
fftwf_plan plan_for(int n) {
    static std::mutex mutex;
    static fftwf_plan plans[2] = {nullptr, nullptr};
    std::lock_guard lock(mutex);
    // Slot 1 holds the 1024-point plan and slot 0 takes any other size, so callers may pass only
    // 512 or 1024. A third size would get whichever plan filled slot 0 first.
    fftwf_plan& p = plans[n == 1024 ? 1 : 0];
    if (!p) {
        float* in = fftwf_alloc_real(n);
        fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
        // Planning needs arrays only for their layout, so these can be freed at once. Later runs
        // pass their own arrays, which must have the same alignment; the fftwf_alloc functions
        // provide it.
        p = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
    }
    return p;
}

// Partially reorders the caller's vector. An even count gives the upper of the two middle values:
// 1, 2, 3, 4 gives 3.
float median_of(std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    auto mid = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0)); }

constexpr Rgba kAxisGrey{150, 150, 150, 255};
constexpr Rgba kLabelGrey{70, 70, 70, 255};

void dot(RgbaImage& img, long x, long y, Rgba c) {
    // A negative coordinate would wrap to a huge one in the unsigned conversion below.
    if (x < 0 || y < 0) return;
    img.put(uint32_t(x), uint32_t(y), c.r, c.g, c.b, c.a);
}

void axes_draw(RgbaImage& img, double duration, double top_hz, long left, long top, long pw, long ph) {
    for (long x = left; x <= left + pw - 1; ++x) dot(img, x, top + ph, kAxisGrey);
    for (long y = top; y <= top + ph; ++y) dot(img, left - 1, y, kAxisGrey);

    const double topk = top_hz / 1000.0;
    // Picks the first step that leaves at most six intervals, or 10 kHz: a top of 9 kHz gives 9 /
    // 2 = 4.5 and so steps of 2, while 24 kHz gives 24 / 5 = 4.8 and steps of 5.
    const double fstep = topk <= 6 ? 1 : topk / 2 <= 6 ? 2 : topk / 5 <= 6 ? 5 : 10;
    for (double f = 0; f <= topk + 0.01; f += fstep) {
        long y = top + ph - long(std::trunc(f / topk * double(ph)));
        for (long x = left - 5; x <= left - 1; ++x) dot(img, x, y, kAxisGrey);
        std::string label = fmt::format("{}", long(f));
        text_draw(img, label, float(left - 8) - text_width(label, 14), float(y + 5), 14, kLabelGrey, false);
    }

    // The plot ends at ph plus the top margin of 10, so this baseline lies 22 pixels below it and
    // 8 above the picture's lower edge.
    const float unit_baseline = float(ph + 32);
    text_draw(img, "kHz", 6, unit_baseline, 13, kLabelGrey, true);
    const float detik_x = float(left + pw) - text_width("detik", 13);
    text_draw(img, "detik", detik_x, unit_baseline, 13, kLabelGrey, true);

    double tstep = 60;
    for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0}) {
        // The smallest step with at most twelve intervals wins: 60 seconds takes 5 (60 / 5 = 12),
        // 300 seconds takes 30. Anything over 360 seconds keeps the 60 set above.
        if (duration / s <= 12) {
            tstep = s;
            break;
        }
    }
    // The small tolerance keeps the last tick when repeated addition of a step such as 0.1 lands
    // slightly above the duration.
    for (double t = 0; t <= duration + 0.000001; t += tstep) {
        long x = left + long(std::trunc(t / duration * double(pw - 1)));
        for (long y = top + ph; y <= top + ph + 4; ++y) dot(img, x, y, kAxisGrey);
        std::string label = tstep < 1 ? fmt::format("{:.1f}", t) : fmt::format("{}", long(std::trunc(t)));
        float w = text_width(label, 14);
        float lx = std::max(float(x) - w / 2, float(left));
        // Labels that would come within 8 pixels of the unit name are left out; their tick marks
        // stay.
        if (lx + w < detik_x - 8) text_draw(img, label, lx, unit_baseline, 14, kLabelGrey, false);
    }
}

}  // namespace

Error spectrogram_save_error() { return Error("Gagal menyimpan spektrogram"); }

RgbaImage spectrogram_render(const AudioSamples& audio, uint32_t width, uint32_t height, bool axes) {
    const long left = axes ? kSpectrogramMarginLeft : 0, right = axes ? kSpectrogramMarginRight : 0;
    const long top = axes ? kSpectrogramMarginTop : 0, bottom = axes ? kSpectrogramMarginBottom : 0;
    const long pw = long(width) - left - right, ph = long(height) - top - bottom;
    RgbaImage img(width, height, 255, 255, 255, 255);
    const auto& s = audio.samples;
    // Leaves a plain white picture. The checks also protect the divisions by plot width and sample
    // rate further down.
    if (s.empty() || pw <= 0 || ph <= 0 || audio.sample_rate == 0) return img;

    // The longer frame at high rates keeps bins narrow: 48000 / 1024 is about 47 Hz per bin, 16000
    // / 512 is about 31 Hz.
    const int n = audio.sample_rate > 24000 ? 1024 : 512;
    const int half = n / 2;
    std::vector<float> window(n);
    for (int i = 0; i < n; ++i) window[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));

    // levels[c * half + k]: decibels of bin k in column c.
    std::vector<float> levels(size_t(pw) * half);
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(half + 1);
    fftwf_plan plan = plan_for(n);
    const auto count = int64_t(s.size());
    for (long c = 0; c < pw; ++c) {
        // Frames are centred in equal shares of the recording: with 100 columns and 1000 samples,
        // column 0 centres on sample 5 and column 99 on 995. Parts of a frame beyond either end
        // are filled with zeros.
        const auto centre = int64_t(std::trunc((double(c) + 0.5) / double(pw) * double(count)));
        for (int i = 0; i < n; ++i) {
            int64_t at = centre - half + i;
            in[i] = (at >= 0 && at < count) ? s[size_t(at)] * window[i] : 0.0f;
        }
        fftwf_execute_dft_r2c(plan, in, out);
        float* row = &levels[size_t(c) * half];
        for (int k = 0; k < half; ++k) {
            float re = out[k][0], im = out[k][1];
            // The added constant keeps log10 away from zero; a bin without energy comes out at
            // about -120 dB.
            row[k] = 10.0f * std::log10(re * re + im * im + 1e-12f);
        }
    }
    fftwf_free(in);
    fftwf_free(out);

    std::vector<float> peak(half), contrast(half), column(pw);
    for (int k = 0; k < half; ++k) {
        for (long c = 0; c < pw; ++c) column[c] = levels[size_t(c) * half + k];
        peak[k] = *std::max_element(column.begin(), column.end());
        // The median stands for the bin's steady background, so contrast is high for short calls
        // and low for constant hum. Reordering the column is harmless because it is refilled for
        // the next bin.
        contrast[k] = peak[k] - median_of(column);
    }
    float g = -INFINITY;
    // Bins 0 and 1 stay out of the statistics, since a constant offset in the recording shows up
    // there through this window.
    for (int k = 2; k < half; ++k) g = std::max(g, peak[k]);
    std::vector<float> sample_set;
    sample_set.reserve(size_t(pw) * (half / 3 + 1));
    for (long c = 0; c < pw; ++c)
        for (int k = 2; k < half; k += 3) sample_set.push_back(levels[size_t(c) * half + k]);
    const float x_max = sample_set.empty() ? 0.0f : *std::max_element(sample_set.begin(), sample_set.end());
    const float f_med = median_of(sample_set);

    // Top of the shown range: just above the highest bin that stands out.
    const double nyq = audio.sample_rate / 2.0;
    int kk = half - 1;
    for (int k = half - 1; k >= 2; --k) {
        // A bin is empty when it is both quiet and steady, or when its peak lies more than 50 dB
        // under the loudest one. If every bin is empty, kk keeps its initial value and the range
        // runs up to the Nyquist frequency.
        bool empty = (peak[k] < f_med + 30 && contrast[k] < 18) || peak[k] < g - 50;
        if (!empty) {
            kk = k;
            break;
        }
    }
    // Rounds up to a full kilohertz and adds one as headroom: at 48000 Hz, bin 170 is 7968.75 Hz
    // and gives 9000. The next two lines keep the result at 4000 or more where the rate allows it,
    // and never above Nyquist.
    double top_hz = std::ceil(nyq * kk / half / 1000.0) * 1000.0 + 1000.0;
    top_hz = std::max(top_hz, std::min(nyq, 4000.0));
    top_hz = std::min(top_hz, nyq);

    // With a maximum of 20 dB and a median of -30, the range is 20 - (-26) = 46 dB and white
    // starts at -26. The lower limit of 30 also keeps the division below from meeting zero.
    const float range = std::clamp(x_max - (f_med + 4.0f), 30.0f, 80.0f);
    const float low = x_max - range;

    for (long j = 0; j < ph; ++j) {
        const long r = ph - 1 - j;
        int bin = int(std::trunc(top_hz * (double(r) / double(std::max(ph - 1, 1L))) / nyq * half));
        // The top row maps to bin half when top_hz equals Nyquist, one past the last stored bin.
        bin = std::min(bin, half - 1);
        for (long c = 0; c < pw; ++c) {
            double v = std::clamp(double((levels[size_t(c) * half + bin] - low) / range), 0.0, 1.0);
            // The exponent pushes middle levels towards white: 0.5 becomes about 0.41.
            v = std::pow(v, 1.3);
            double cr, cg, cb;
            // Two linear ramps meet at 0.6 in the colour 65, 128, 5: white down to that green,
            // then on to the dark 12, 24, 6. Changing one end means changing the other branch too.
            if (v < 0.6) {
                double t = v / 0.6;
                cr = 255 - 190 * t, cg = 255 - 127 * t, cb = 255 - 250 * t;
            } else {
                double t = (v - 0.6) / 0.4;
                cr = 65 - 53 * t, cg = 128 - 104 * t, cb = 5 + t;
            }
            img.put(uint32_t(left + c), uint32_t(top + j), channel(cr), channel(cg), channel(cb), 255);
        }
    }

    if (axes) axes_draw(img, audio.duration, top_hz, left, top, pw, ph);
    return img;
}

Status spectrogram_write(const std::filesystem::path& audio_path, const std::filesystem::path& output) {
    TK_ASSIGN(AudioSamples audio, audio_samples_load(audio_path));
    RgbaImage img = spectrogram_render(audio, kSpectrogramWidth, kSpectrogramHeight, true);
    auto jpeg = jpeg_encode(img, 88);
    if (!jpeg) return fail(spectrogram_save_error());
    // Encoding finishes before the output is touched. A write failure keeps the writer's text as
    // the cause.
    if (auto written = file_write(output, *jpeg); !written)
        return fail(spectrogram_save_error().caused_by(written.error().text()));
    return {};
}

}  // namespace tk
