#include "media/preview_tools.h"

#include <cstdlib>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "audio/audio_convert.h"
#include "lib/private_folder.h"
#include "lib/tool_run.h"
#include "image/image_codec.h"
#include "media/media_kind.h"
#include "media/media_paths.h"
#include "lib/user_file.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

class SystemTools final : public PreviewToolRunner {
public:
    Result<int> run(const std::string& program, const std::vector<std::string>& args) const override {
        return tool_run(program, args);
    }
};

// A fresh folder that no other process can have guessed or prepared.
std::optional<fs::path> private_temp_dir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    auto dir = private_folder_make(base, "tk-ql-");
    if (!dir) return std::nullopt;
    return *dir;
}

std::vector<std::string> video_args(const fs::path& file, const fs::path& out) {
    // "thumbnail" picks a representative frame among the first ones rather
    // than a black first frame.
    // The decoder's own pixel cap: a file a few bytes long may declare a
    // frame of billions of pixels, which ffmpeg would otherwise allocate.
    return {"-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-max_pixels",
            std::to_string(kImagePixelCap),
            "-i",
            "file:" + file.string(),
            "-frames:v",
            "1",
            "-vf",
            fmt::format("thumbnail,scale={0}:{0}:force_original_aspect_ratio=decrease", kPreviewToolSize),
            "-y",
            "file:" + out.string()};
}

std::vector<std::string> pdf_args(const fs::path& file, const fs::path& out_prefix) {
    return {"-png",    "-f", "1", "-l", "1", "-singlefile", "-scale-to", std::to_string(kPreviewToolSize),
            file.string(), out_prefix.string()};
}

std::optional<RgbaImage> decode_file(const fs::path& file) {
    auto bytes = user_file_read(file);
    if (!bytes) return std::nullopt;
    auto img = image_decode(*bytes);
    if (!img) return std::nullopt;
    return std::move(*img);
}

}  // namespace

const PreviewToolRunner& system_preview_tools() {
    static const SystemTools tools;
    return tools;
}

std::optional<RgbaImage> quicklook_render(const fs::path& file, const PreviewToolRunner& tools) {
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec);
    if (ec) return std::nullopt;
    MediaKind kind = media_kind_from_extension(file_name_parts(abs).extension);
    std::string ext = file_name_parts(abs).extension;

    std::string program;
    std::vector<std::string> args;
    auto dir = private_temp_dir();
    if (!dir) return std::nullopt;
    if (kind.media_type == "video" || kind.media_type == "image") {
        // ffmpeg also reads many pictures the image library does not.
        program = kFfmpegPath;
        args = video_args(abs, *dir / "preview.png");
    } else if (ext == "pdf") {
        program = kPdftoppmPath;
        args = pdf_args(abs, *dir / "preview");
    }

    std::optional<RgbaImage> out;
    if (!program.empty()) {
        auto rc = tools.run(program, args);
        if (rc && *rc == 0) {
            fs::directory_iterator it(*dir, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                if (!it->is_regular_file(ec)) continue;
                out = decode_file(it->path());
                break;
            }
        }
    }
    fs::remove_all(*dir, ec);
    return out;
}

}  // namespace tk
