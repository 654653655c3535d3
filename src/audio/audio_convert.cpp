/*
 * Decodes audio files into samples and writes AAC copies, handing ffmpeg whatever the WAV reader
 * does not take. Loading tries the WAV reader first for a .wav name, then converts into a
 * temporary WAV, reads that back and deletes it. Both ffmpeg calls start from the same input
 * arguments and append their own output options, with the output name last.
 */
#include "audio/audio_convert.h"

#include <chrono>
#include <system_error>

#include <unistd.h>

#include "lib/tool_run.h"
#include "lib/unicode.h"

namespace tk {
namespace {

// The converter reads only local files; playlists and similar containers
// cannot make it open network addresses or other protocols on our behalf.
std::vector<std::string> input_args(const std::filesystem::path& input) {
    // ffmpeg applies options to the file named after them, so the protocol whitelist has to stand
    // before "-i". With standard input off nobody can answer an overwrite prompt, hence "-y".
    return {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-protocol_whitelist", "file",
            "-i", "file:" + std::filesystem::absolute(input).string()};
}

}  // namespace

std::string file_extension_lower(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    // ".wav" gives no extension, "a.tar.GZ" gives "gz", and "name." gives an empty text.
    if (dot == std::string::npos || dot == 0) return {};
    return utf8_lower(std::string_view(name).substr(dot + 1));
}

std::filesystem::path temp_file_path(const std::string& what, const std::string& ext) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    long long ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    return dir / fmt::format("tk-{}-{}-{}.{}", what, getpid(), ns, ext);
}

Result<AudioSamples> audio_samples_load(const std::filesystem::path& path) {
    if (file_extension_lower(path) == "wav") {
        if (auto direct = wav_read(path)) return direct;
    }
    const auto temp = temp_file_path("audio", "wav");
    auto args = input_args(path);
    // Only the first five minutes are analysed; do not convert more.
    for (const char* a : {"-t", "300", "-vn", "-ac", "1", "-c:a", "pcm_s16le", "-f", "wav"}) args.emplace_back(a);
    args.push_back("file:" + temp.string());
    auto status = tool_run(kFfmpegPath, args);
    Result<AudioSamples> out = (!status || *status != 0) ? fail("Format suara ini tidak bisa dibaca") : wav_read(temp);
    std::error_code ec;
    // By now wav_read has copied the samples into memory. The removal also runs after a failed
    // conversion, which may leave a partial file, and its own error is ignored.
    std::filesystem::remove(temp, ec);
    return out;
}

bool m4a_convert(const std::filesystem::path& output, const std::filesystem::path& input,
                 const std::vector<std::string>& extra) {
    std::error_code ec;
    // An old file left here would let the exists() check below pass without new output.
    std::filesystem::remove(output, ec);
    auto args = input_args(input);
    for (const char* a : {"-vn", "-c:a", "aac"}) args.emplace_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* a : {"-f", "ipod"}) args.emplace_back(a);
    args.push_back("file:" + std::filesystem::absolute(output).string());
    auto status = tool_run(kFfmpegPath, args);
    return status && *status == 0 && std::filesystem::exists(output, ec);
}

}  // namespace tk
