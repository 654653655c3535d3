// Builds WAV files in memory for the audio tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace tk::testing {

// Tests fill this positionally, as in {1, 1, 8000, 16, 0, "LIST", "abc"}, so the order of the
// fields must stay as it is.
struct WavSpec {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint16_t sub_format = 0;      // with format 0xFFFE
    std::string extra_id = {};    // an extra chunk placed before "fmt "
    std::string extra_data = {};
    int64_t claimed_data_size = -1;  // -1: the real size
};

// Low byte first, whatever the host's byte order: 0xFFFE is stored as FE FF.
inline void put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xff));
    s.push_back(char(v >> 8));
}
inline void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

// The header follows the spec as given, even when it is invalid, so that tests can build files a
// reader must refuse.
inline std::string wav_bytes(const WavSpec& spec, const std::string& data) {
    std::string body = "WAVE";
    if (!spec.extra_id.empty()) {
        body += spec.extra_id;
        put32(body, uint32_t(spec.extra_data.size()));
        body += spec.extra_data;
        // RIFF chunks start at even offsets, so "abc" is stored with size 3 and then one padding
        // byte that the size leaves out.
        if (spec.extra_data.size() % 2) body.push_back('\0');
    }
    const bool ext = spec.format == 0xFFFE;
    body += "fmt ";
    // The extensible form adds a 2-byte length and the 22 bytes it counts to the basic 16.
    put32(body, ext ? 40 : 16);
    put16(body, spec.format);
    put16(body, spec.channels);
    put32(body, spec.rate);
    // Bits round up to whole bytes per channel: 12 bits take 2 bytes, 4 bits take 1.
    uint32_t block = spec.channels * ((spec.bits + 7) / 8);
    put32(body, spec.rate * block);
    put16(body, uint16_t(block));
    put16(body, spec.bits);
    if (ext) {
        put16(body, 22);
        put16(body, spec.bits);
        put32(body, 0);
        put16(body, spec.sub_format);
        // The explicit length is needed because the literal starts with a zero byte, where a plain
        // conversion would stop.
        body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    body += "data";
    put32(body, spec.claimed_data_size < 0 ? uint32_t(data.size()) : uint32_t(spec.claimed_data_size));
    body += data;
    std::string out = "RIFF";
    put32(out, uint32_t(body.size()));
    return out + body;
}

// 16-bit mono PCM of `seconds` of a tone sweeping linearly from f0 to f1 Hz.
inline std::string sweep_wav(uint32_t rate, double seconds, double f0, double f1, double amplitude = 0.5) {
    std::string data;
    const size_t n = size_t(rate * seconds);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double f = f0 + (f1 - f0) * t / seconds;
        // Adding up the phase step by step keeps the wave continuous while the frequency changes.
        phase += 2 * std::numbers::pi * f / rate;
        put16(data, uint16_t(int16_t(std::lround(amplitude * 32767 * std::sin(phase)))));
    }
    return wav_bytes(WavSpec{1, 1, rate, 16}, data);
}

}  // namespace tk::testing
