// Audio in any format the machine's converter reads, and AAC copies for
// exported sites. The converter is ffmpeg, run with an argument vector; input
// names are passed with the "file:" protocol so that a name starting with "-"
// or looking like a URL is still only a local file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav_read.h"
#include "lib/error.h"

namespace tk {

inline constexpr const char* kFfmpegPath = "/usr/bin/ffmpeg";

// WAV files are read directly; everything else (and a WAV the reader
// refuses) is converted to 16-bit mono WAV at its own rate first.
Result<AudioSamples> audio_samples_load(const std::filesystem::path& path);

// Converts `input` to AAC in an M4A file at `output`. `extra` are converter
// arguments for the encoder (such as a bit rate). True when the converter
// succeeded and the output exists.
bool m4a_convert(const std::filesystem::path& output, const std::filesystem::path& input,
                 const std::vector<std::string>& extra);

// Lower-cased text after the last "." of the file name; none for a name
// without a dot or whose only dot leads.
std::string file_extension_lower(const std::filesystem::path& path);

// "tk-<what>-<pid>-<nanoseconds>.<ext>" in the system's temporary folder.
std::filesystem::path temp_file_path(const std::string& what, const std::string& ext);

}  // namespace tk
