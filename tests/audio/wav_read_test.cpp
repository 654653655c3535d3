/*
 * Checks the WAV reader by writing small files built in memory to a temporary folder and reading
 * them back. Accepted files are compared by sample rate, mono sample values and duration, and
 * refused ones by their exact error text. The cases in between cover data that is cut short, empty
 * or longer than the reader keeps. Since the builder writes the header from a spec without
 * checking it, the same helper yields both valid and broken files.
 */
#include "audio/wav_read.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/wav_builder.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

using testing::TempDir;
using testing::WavSpec;
using testing::wav_bytes;

// Copies the values in the host's own byte order, which matches the file format on a little-endian
// machine.
template <class T>
std::string raw(std::initializer_list<T> values) {
    std::string out;
    for (T v : values) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.append(b, sizeof(T));
    }
    return out;
}

// Keeps the low three bytes of each value, lowest first, so values must lie within -8388608 to
// 8388607; -1 becomes FF FF FF.
std::string int24(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) {
        out.push_back(char(v & 0xff));
        out.push_back(char((v >> 8) & 0xff));
        out.push_back(char((v >> 16) & 0xff));
    }
    return out;
}

// `expected` holds one value per frame, not per channel, because the reader mixes channels down to
// one.
struct DecodeCase {
    const char* name;
    WavSpec spec;
    std::string data;
    std::vector<float> expected;
};

TEST(WavRead, DecodesEveryAcceptedEncoding) {
    // Integers are scaled by half their range: 16384 / 32768 = 0.5. The 8-bit form is unsigned
    // around 128, so 0xff gives (255 - 128) / 128. The stereo 24-bit case averages 0.5 and -0.25
    // to 0.125. Floats pass through unscaled, and -2.0 shows that they are not clipped to the
    // range -1 to 1.
    const DecodeCase cases[] = {
        {"pcm8", {1, 1, 8000, 8}, std::string("\x00\x80\xff", 3), {-1.0f, 0.0f, 127.0f / 128}},
        {"pcm16", {1, 1, 8000, 16}, raw<int16_t>({-32768, 0, 16384}), {-1.0f, 0.0f, 0.5f}},
        {"pcm24 sign extends", {1, 1, 8000, 24}, int24({-8388608, 4194304, -1}), {-1.0f, 0.5f, -1.0f / 8388608}},
        {"pcm32", {1, 1, 8000, 32}, raw<int32_t>({INT32_MIN, 1 << 30}), {-1.0f, 0.5f}},
        {"float32", {3, 1, 8000, 32}, raw<float>({0.25f, -0.75f}), {0.25f, -0.75f}},
        {"float64", {3, 1, 8000, 64}, raw<double>({0.125, -2.0}), {0.125f, -2.0f}},
        {"stereo pcm24 is the mean", {1, 2, 44100, 24}, int24({4194304, -2097152}), {0.125f}},
        {"extensible pcm", {0xFFFE, 1, 8000, 16, 1}, raw<int16_t>({16384}), {0.5f}},
        {"extensible float", {0xFFFE, 2, 8000, 32, 3}, raw<float>({0.5f, 0.25f}), {0.375f}},
        {"odd chunk before fmt is padded", {1, 1, 8000, 16, 0, "LIST", "abc"}, raw<int16_t>({-16384}), {-0.5f}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / "a.wav";
        testing::write_file(path, wav_bytes(c.spec, c.data));
        auto got = wav_read(path);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->sample_rate, c.spec.rate);
        // Must stop the test on a mismatch, since the loop below indexes the samples by the
        // expected count.
        ASSERT_EQ(got->samples.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(got->samples[i], c.expected[i]) << i;
        // Duration counts frames, not single channel values: the one-frame stereo case at 44100 Hz
        // lasts 1/44100 s.
        EXPECT_DOUBLE_EQ(got->duration, double(c.expected.size()) / c.spec.rate);
    }
}

TEST(WavRead, TruncatedDataIsReadToTheEndOfTheFile) {
    TempDir dir;
    WavSpec spec{1, 2, 8000, 16};
    // The claimed size replaces only the data chunk's size field; the RIFF size still matches the
    // bytes really written.
    spec.claimed_data_size = 4000;  // far more than the 10 bytes that follow
    // Two whole stereo frames and half a third.
    testing::write_file(dir / "t.wav", wav_bytes(spec, raw<int16_t>({16384, 16384, -16384, 0, 1000})));
    auto got = wav_read(dir / "t.wav");
    ASSERT_TRUE(got) << got.error().text();
    // A frame takes 4 bytes here, so 10 bytes give two frames and the 2 left over are dropped.
    ASSERT_EQ(got->samples.size(), 2u);
    // The second frame is the mean of -16384 and 0, which is -8192, and -8192 / 32768 = -0.25.
    EXPECT_FLOAT_EQ(got->samples[1], -0.25f);
}

// A data chunk of size zero is a valid recording and must succeed, unlike a file with no data
// chunk at all.
TEST(WavRead, EmptyDataChunkGivesNoSamples) {
    TempDir dir;
    testing::write_file(dir / "e.wav", wav_bytes(WavSpec{1, 1, 22050, 16}, ""));
    auto got = wav_read(dir / "e.wav");
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->samples.empty());
    EXPECT_EQ(got->duration, 0.0);
}

TEST(WavRead, KeepsOnlyTheFirstFiveMinutes) {
    TempDir dir;
    // 100 frames a second keeps the file small: 301 s cut to 300 s.
    testing::write_file(dir / "long.wav", wav_bytes(WavSpec{1, 1, 100, 8}, std::string(30100, '\x80')));
    // One byte per frame makes 30100 bytes 301 s; the limit of 300 s leaves 300 * 100 = 30000
    // samples, and the duration must shrink with them.
    auto got = wav_read(dir / "long.wav");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->samples.size(), 30000u);
    EXPECT_DOUBLE_EQ(got->duration, 300.0);
}

// Each kind of damage has its own message, so the cases also pin down which check refuses the
// file.
TEST(WavRead, RefusesBrokenAndUnsupportedFiles) {
    std::string good = wav_bytes(WavSpec{1, 1, 8000, 16}, raw<int16_t>({1}));
    // Cuts after byte 36: the 12-byte RIFF header, the 8-byte chunk header and the 16-byte fmt
    // body.
    std::string no_data = good.substr(0, 12 + 8 + 16);  // RIFF header and fmt only
    // Explicit lengths keep the zero bytes, which would otherwise end the strings early.
    std::string data_first = "RIFF" + std::string(4, '\0') + "WAVE" + "data" + std::string("\x02\0\0\0\x01\0", 6);
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"too short", "RIFF\0\0\0\0WAV", "Bukan berkas WAV"},
        {"not riff", "RIFX" + good.substr(4), "Bukan berkas WAV"},
        {"not wave", good.substr(0, 8) + "AVI " + good.substr(12), "Bukan berkas WAV"},
        {"no data chunk", no_data, "Data WAV tidak ditemukan"},
        {"header alone", good.substr(0, 12), "Data WAV tidak ditemukan"},
        {"data before fmt", data_first, "Header WAV tidak lengkap"},
        {"zero channels", wav_bytes(WavSpec{1, 0, 8000, 16}, "ab"), "Header WAV tidak lengkap"},
        {"12-bit pcm", wav_bytes(WavSpec{1, 1, 8000, 12}, "ab"), "Jenis WAV tidak didukung"},
        {"adpcm", wav_bytes(WavSpec{2, 1, 8000, 4}, "ab"), "Jenis WAV tidak didukung"},
        {"float16", wav_bytes(WavSpec{3, 1, 8000, 16}, "ab"), "Jenis WAV tidak didukung"},
        {"extensible adpcm", wav_bytes(WavSpec{0xFFFE, 1, 8000, 16, 2}, "ab"), "Jenis WAV tidak didukung"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir / "x.wav", c.bytes);
        auto got = wav_read(dir / "x.wav");
        // Leaves the whole test if a file is accepted, because there would be no error to read on
        // the next line.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), c.message);
    }
    // A file that cannot be opened must be named in the error, so only its name is looked for and
    // not the full wording.
    auto missing = wav_read(dir / "none.wav");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("none.wav"), std::string::npos);
}

}  // namespace
}  // namespace tk
