// Decoded mono audio and the RIFF/WAVE reader. Every recording the system
// analyses ends up here, either read directly or after conversion to WAV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "lib/error.h"

namespace tk {

// Mono samples, nominally -1..1 (the mean of a frame's channels).
struct AudioSamples {
    std::vector<float> samples;
    double duration = 0;  // samples / sample_rate, in seconds
    uint32_t sample_rate = 0;
};

// Analysis never looks past the first five minutes of a recording.
inline constexpr double kAudioMaxSeconds = 300.0;

// Reads PCM 8/16/24/32-bit and float 32/64-bit WAV, plain or extensible.
// A "data" chunk claiming more than the file holds is read to the file's end.
Result<AudioSamples> wav_read(const std::filesystem::path& path);

}  // namespace tk
