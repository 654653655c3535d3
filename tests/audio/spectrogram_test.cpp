#include "audio/spectrogram.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_convert.h"
#include "audio/wav_builder.h"
#include "image/image_codec.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::TempDir;

// Large picture layout: plot from x 52 to 1387, y 10 to 349.
constexpr long kLeft = 52, kTop = 10, kPw = 1400 - 52 - 12, kPh = 380 - 10 - 30;

// A tone or sweep with 50 ms fades, so that no column sees an abrupt start
// (which would splash energy over every frequency).
AudioSamples tone(uint32_t rate, double seconds, double f0, double f1) {
    AudioSamples a;
    a.sample_rate = rate;
    const size_t n = size_t(rate * seconds);
    const double fade = 0.05 * rate;
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        phase += 2 * std::numbers::pi * (f0 + (f1 - f0) * double(i) / double(n)) / rate;
        double edge = std::min({1.0, double(i) / fade, double(n - 1 - i) / fade});
        double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
        a.samples.push_back(float(0.5 * gain * std::sin(phase)));
    }
    a.duration = double(n) / rate;
    return a;
}

AudioSamples silence(uint32_t rate, double seconds) {
    AudioSamples a;
    a.sample_rate = rate;
    a.samples.assign(size_t(rate * seconds), 0.0f);
    a.duration = seconds;
    return a;
}

bool is(const uint8_t* p, int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b && p[3] == 255; }

void keep_artefact(const RgbaImage& img, const std::string& name) {
    auto png = png_encode(img);
    ASSERT_TRUE(png);
    testing::write_file(tk::testing::binary_dir() / "artefacts" / name, *png);
}

// The middle row (0 = top) of the darkest pixels of a plot column; a loud
// tone saturates a few neighbouring bins to the same darkest colour.
double darkest_row(const RgbaImage& img, long x, long y0, long rows) {
    long best_sum = 1 << 30, first = 0, last = 0;
    for (long y = y0; y < y0 + rows; ++y) {
        const uint8_t* p = img.at(uint32_t(x), uint32_t(y));
        long sum = p[0] + p[1] + p[2];
        if (sum < best_sum) best_sum = sum, first = last = y;
        else if (sum == best_sum) last = y;
    }
    return (first + last) / 2.0 - y0;
}

long count_in_row(const RgbaImage& img, long y, long x0, long x1, int r, int g, int b) {
    long n = 0;
    for (long x = x0; x <= x1; ++x) n += is(img.at(uint32_t(x), uint32_t(y)), r, g, b);
    return n;
}

TEST(Spectrogram, SilenceIsDarkestGreenWithLabelledAxes) {
    RgbaImage img = spectrogram_render(silence(44100, 1.0), 1400, 380, true);
    keep_artefact(img, "spectrogram-silence.png");
    ASSERT_EQ(img.width, 1400u);
    ASSERT_EQ(img.height, 380u);
    for (auto [x, y] : {std::pair{kLeft, kTop}, {kLeft + kPw - 1, kTop + kPh - 1}, {700L, 200L}})
        EXPECT_TRUE(is(img.at(uint32_t(x), uint32_t(y)), 12, 24, 6)) << x << "," << y;
    // Margins stay white away from the labels; the axes are grey lines.
    EXPECT_TRUE(is(img.at(1395, 5), 255, 255, 255));
    EXPECT_TRUE(is(img.at(kLeft - 1, 100), 150, 150, 150));
    EXPECT_TRUE(is(img.at(600, kTop + kPh), 150, 150, 150));
    // Top is the Nyquist frequency, 22.05 kHz: ticks every 5 kHz (0..20).
    long freq_ticks = 0;
    for (long y = kTop; y <= kTop + kPh; ++y) freq_ticks += is(img.at(kLeft - 3, uint32_t(y)), 150, 150, 150);
    EXPECT_EQ(freq_ticks, 5);
    // Labels: dark text in the left margin and under the plot.
    auto inked = [&](long x0, long y0, long x1, long y1) {
        for (long y = y0; y <= y1; ++y)
            for (long x = x0; x <= x1; ++x)
                if (img.at(uint32_t(x), uint32_t(y))[0] < 120) return true;
        return false;
    };
    EXPECT_TRUE(inked(0, 0, kLeft - 9, kTop + kPh));            // kHz numbers
    EXPECT_TRUE(inked(0, kTop + kPh + 6, 45, 379));              // "kHz"
    EXPECT_TRUE(inked(kLeft + kPw - 40, kTop + kPh + 6, kLeft + kPw, 379));  // "detik"
}

TEST(Spectrogram, EmptyAudioIsBlankWhiteWithoutAxes) {
    RgbaImage img = spectrogram_render(AudioSamples{{}, 0, 44100}, 1400, 380, true);
    for (size_t i = 0; i < img.pixels.size(); ++i) ASSERT_EQ(img.pixels[i], 255) << i;
}

TEST(Spectrogram, SweepFollowsItsFrequency) {
    // At 8 kHz the shown range is always 0..4000 Hz, so each column's darkest
    // row is fixed by the sweep's frequency at that moment.
    const double f0 = 400, f1 = 3400, seconds = 2.0;
    RgbaImage img = spectrogram_render(tone(8000, seconds, f0, f1), 480, 300, false);
    keep_artefact(img, "spectrogram-sweep-thumb.png");
    for (long c : {40L, 120L, 240L, 360L, 440L}) {
        double f = f0 + (f1 - f0) * (c + 0.5) / 480.0;
        long expected = 299 - long(std::lround(f / 4000.0 * 299));
        EXPECT_NEAR(darkest_row(img, c, 0, 300), expected, 3) << "column " << c;
    }
    // Far from the tone the picture stays white.
    EXPECT_TRUE(is(img.at(20, 20), 255, 255, 255));
}

TEST(Spectrogram, TopFrequencySitsAboveTheHighestCall) {
    // 5 kHz tone at 44.1 kHz: the highest bin that stands out lies just above
    // 5 kHz, so the range ends at 6000 + 1000 Hz.
    struct Case {
        uint32_t rate;
        double hz;
        double top;
    } cases[] = {{44100, 5000, 7000}, {44100, 1000, 4000}, {16000, 2500, 4000}, {16000, 6000, 8000}, {22050, 3000, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, tone " << c.hz);
        RgbaImage img = spectrogram_render(tone(c.rate, 1.0, c.hz, c.hz), 480, 300, false);
        long expected = 299 - long(std::lround(c.hz / c.top * 299));
        // Neighbouring top frequencies put the tone 25 or more rows apart.
        EXPECT_NEAR(darkest_row(img, 240, 0, 300), expected, 6);
    }
}

TEST(Spectrogram, TimeTicksFollowTheDuration) {
    struct Case {
        double seconds;
        long ticks;
    } cases[] = {{7.0, 8}, {1.0, 11}, {2.4, 13}, {40.0, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        RgbaImage img = spectrogram_render(tone(8000, c.seconds, 1000, 1000), 1400, 380, true);
        EXPECT_EQ(count_in_row(img, kTop + kPh + 3, kLeft - 1, 1399, 150, 150, 150), c.ticks);
    }
}

TEST(Spectrogram, WritesJpegFromWavAndFailsOnNonAudio) {
    TempDir dir;
    testing::write_file(dir / "call.wav", testing::sweep_wav(22050, 1.5, 1000, 6000));
    auto out = dir / "call.spec.jpg";
    auto written = spectrogram_write(dir / "call.wav", out);
    ASSERT_TRUE(written) << written.error().text();
    auto jpeg = image_decode(testing::read_file(out));
    ASSERT_TRUE(jpeg) << jpeg.error().text();
    EXPECT_EQ(jpeg->width, 1400u);
    EXPECT_EQ(jpeg->height, 380u);
    keep_artefact(*jpeg, "spectrogram-sweep.png");

    testing::write_file(dir / "notes.wav", "not a recording at all");
    auto bad = spectrogram_write(dir / "notes.wav", dir / "bad.jpg");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Format suara ini tidak bisa dibaca");

    auto no_folder = spectrogram_write(dir / "call.wav", dir / "missing" / "x.jpg");
    ASSERT_FALSE(no_folder);
    EXPECT_NE(no_folder.error().text().find("x.jpg"), std::string::npos);
}

TEST(AudioConvert, OtherFormatsGoThroughTheConverterWithSafeNames) {
    TempDir dir;
    // Names that a shell or the converter's option parser would misread.
    auto wav = dir / "-i rekaman; $(rm -rf x).wav";
    testing::write_file(wav, testing::sweep_wav(16000, 1.0, 500, 2000));
    auto m4a = dir / "-y call|1.m4a";
    ASSERT_TRUE(m4a_convert(m4a, wav, {"-b:a", "128000"}));
    ASSERT_TRUE(std::filesystem::exists(m4a));
    auto decoded = audio_samples_load(m4a);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->sample_rate, 16000u);
    EXPECT_NEAR(decoded->duration, 1.0, 0.1);
    EXPECT_FALSE(m4a_convert(dir / "out.m4a", dir / "missing.wav", {}));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.m4a"));
    // No temporary conversion file is left behind.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_EQ(e.path().filename().string().find(fmt::format("tk-audio-{}-", getpid())), std::string::npos);
}

}  // namespace
}  // namespace tk
