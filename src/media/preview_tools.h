// Pictures of files that the image decoder cannot read: a frame of a video
// (ffmpeg) or the first page of a PDF (pdftoppm), rendered into a private
// temporary folder and decoded from there. The tools run through a small
// interface so tests can stand in for them and check what they were given.
//
// File names reach the tools so that they are only ever local files: ffmpeg
// gets them behind the "file:" protocol, and every name is made absolute, so
// none can be read as an option or as a URL.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.h"
#include "image/text_draw.h"

namespace tk {

inline constexpr const char* kPdftoppmPath = "/usr/bin/pdftoppm";
// Longest side asked of the tools.
inline constexpr int kPreviewToolSize = 720;

class PreviewToolRunner {
public:
    virtual ~PreviewToolRunner() = default;
    // Runs `program` (an absolute path) with `args`, never through a shell;
    // answers its exit status, or a failure when it could not start.
    virtual Result<int> run(const std::string& program, const std::vector<std::string>& args) const = 0;
};

// The machine's own tools.
const PreviewToolRunner& system_preview_tools();

// A decoded picture of the file, at most about 720 pixels a side, or none
// when no tool renders it (unknown kind, tool missing or failing, no output).
// The temporary folder is always removed before answering.
std::optional<RgbaImage> quicklook_render(const std::filesystem::path& file,
                                          const PreviewToolRunner& tools = system_preview_tools());

}  // namespace tk
