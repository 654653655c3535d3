// The chunk walk reads headers and only the sample bytes it keeps, so a long
// field recording costs at most five minutes of samples in memory, however
// large the file.
#include "audio/wav_read.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

namespace tk {
namespace {

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned first, as shifting a promoted int by 24 could reach its sign
// bit.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Random access to one file with its size known. open_status has to run before read: until then
// size_ is 0 and every read returns an empty vector.
class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& path) : in_(path, std::ios::binary) {}

    Status open_status(const std::filesystem::path& path) {
        // Streams do not report a reason themselves, so the text comes from errno, which wav_read
        // zeroes before opening. If it is still zero, a missing file is assumed.
        if (!in_) return fail(fmt::format("{}: {}", path.string(), std::strerror(errno ? errno : ENOENT)));
        in_.seekg(0, std::ios::end);
        size_ = uint64_t(in_.tellg());
        return {};
    }
    uint64_t size() const { return size_; }

    // Reads up to `n` bytes at `offset`; fewer only at the end of the file.
    Result<std::vector<uint8_t>> read(uint64_t offset, uint64_t n) {
        // Besides answering reads past the end, this keeps the subtraction below from wrapping
        // around.
        if (offset >= size_) return std::vector<uint8_t>{};
        n = std::min(n, size_ - offset);
        std::vector<uint8_t> out(n);
        // A failure bit left by an earlier read would make the seek and the read do nothing.
        in_.clear();
        in_.seekg(std::streamoff(offset));
        in_.read(reinterpret_cast<char*>(out.data()), std::streamsize(n));
        // n was already cut to the file's size, so a short count here is a real read failure and
        // not the end of the file.
        if (uint64_t(in_.gcount()) != n) return fail(fmt::format("Berkas tidak bisa dibaca: {}", std::strerror(errno ? errno : EIO)));
        return out;
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

// Expects a format and bit depth that wav_read has accepted, with that many bits readable at p.
// Integers are scaled by their negative limit, so 16-bit -32768 becomes exactly -1 and 32767 stays
// just below 1. Floats pass through unclamped.
float sample_value(const uint8_t* p, unsigned format, unsigned bits) {
    if (format == 3) {
        if (bits == 32) {
            float f;
            // Copied bytewise because p need not be aligned for a float.
            std::memcpy(&f, p, 4);
            return f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return static_cast<float>(d);
    }
    switch (bits) {
        // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1 and 255 about 0.99.
        case 8: return (float(p[0]) - 128.0f) / 128.0f;
        case 16: return float(int16_t(u16(p))) / 32768.0f;
        case 24: {
            // The three bytes go to the top of the word so that the shift back extends the sign:
            // FF FF FF becomes 0xFFFFFF00, then -1.
            int32_t v = int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
            return float(v) / 8388608.0f;
        }
        default: return float(int32_t(u32(p))) / 2147483648.0f;
    }
}

}  // namespace

Result<AudioSamples> wav_read(const std::filesystem::path& path) {
    errno = 0;
    FileBytes file(path);
    TK_TRY(file.open_status(path));
    const uint64_t size = file.size();

    TK_ASSIGN(auto head, file.read(0, 12));
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return fail("Bukan berkas WAV");

    unsigned format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    uint64_t offset = 12;
    bool found = false;
    uint64_t data_start = 0, data_size = 0;
    // The walk stops at the first "data" chunk, so a "fmt " chunk counts only if it comes earlier;
    // otherwise the zeros above lead to the incomplete-header error. Offsets are 64-bit, so adding
    // a 32-bit chunk size cannot wrap.
    while (offset + 8 <= size) {
        TK_ASSIGN(auto chunk, file.read(offset, 8));
        const uint64_t chunk_size = u32(chunk.data() + 4);
        const uint64_t start = offset + 8;
        if (std::memcmp(chunk.data(), "data", 4) == 0) {
            found = true;
            data_start = start;
            data_size = chunk_size;
            break;
        }
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0 && start + 16 <= size) {
            // 16 bytes are enough for a plain header; the extra ten reach the sub-format at offset
            // 24.
            TK_ASSIGN(auto fmt, file.read(start, 26));
            if (fmt.size() >= 16) {
                format = u16(fmt.data());
                channels = u16(fmt.data() + 2);
                rate = u32(fmt.data() + 4);
                bits = u16(fmt.data() + 14);
                // Extensible files name their real encoding in the first two
                // bytes of the sub-format identifier.
                if (format == 0xFFFE && chunk_size >= 26 && fmt.size() >= 26) format = u16(fmt.data() + 24);
            }
        }
        // Chunks are padded to an even length without counting the pad byte: a 5-byte chunk
        // starting at 20 is followed by one at 26.
        offset = start + chunk_size + (chunk_size & 1);
    }
    if (!found) return fail("Data WAV tidak ditemukan");
    if (channels == 0 || rate == 0 || bits == 0) return fail("Header WAV tidak lengkap");
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && (bits == 32 || bits == 64);
    if (!pcm && !flt) return fail("Jenis WAV tidak didukung");

    const uint64_t bytes_per_sample = (bits + 7) / 8;
    const uint64_t frame_size = bytes_per_sample * channels;
    // The inner minimum keeps the subtraction from going below zero. In a 1044-byte file with data
    // at 44 and a claimed 5000 bytes, 1000 are usable; 16-bit stereo has 4-byte frames, so that
    // makes 250. An incomplete last frame is dropped by the division.
    const uint64_t usable = std::min(data_size, size - std::min(size, data_start));
    uint64_t frames = usable / frame_size;
    // At 48000 Hz the limit is 14,400,000 frames.
    frames = std::min<uint64_t>(frames, uint64_t(std::trunc(double(rate) * kAudioMaxSeconds)));

    AudioSamples out;
    out.sample_rate = rate;
    out.samples.reserve(frames);
    // Read in slices so a five-minute 64-bit multichannel file never sits
    // whole in memory next to its samples.
    const uint64_t frames_per_slice = std::max<uint64_t>(1, (1u << 20) / frame_size);
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min(frames_per_slice, frames - done);
        TK_ASSIGN(auto bytes, file.read(data_start + done * frame_size, n * frame_size));
        for (uint64_t f = 0; f < n; ++f) {
            const uint8_t* p = bytes.data() + f * frame_size;
            float sum = 0.0f;
            for (unsigned ch = 0; ch < channels; ++ch) sum += sample_value(p + ch * bytes_per_sample, format, bits);
            out.samples.push_back(sum / float(channels));
        }
        done += n;
    }
    // Counts the samples kept, so a longer recording reports the five-minute limit and not its
    // full length.
    out.duration = double(out.samples.size()) / double(rate);
    return out;
}

}  // namespace tk
