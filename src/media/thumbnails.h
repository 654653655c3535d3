// Previews of media items: small JPEG pictures in the project's `thumbs`
// folder, named after the item's id. They are caches that can always be made
// again from the item's file, except that a "{}.custom" marker beside one
// says the user chose it, and automatic making then leaves it alone.
//
// A preview is written under a private temporary name in `thumbs` and
// renamed into place, so a reader never sees a half-written JPEG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "media/preview_tools.h"
#include "image/text_draw.h"

namespace tk {

// Longest side of a preview, and its JPEG quality.
inline constexpr int kThumbSize = 360;
inline constexpr int kThumbQuality = 75;

struct ThumbSize {
    int width = 0;
    int height = 0;
};
// Fits (width, height) into 360 x 360 keeping the aspect ratio, enlarging
// small pictures; each side rounded and at least 1.
ThumbSize thumb_size_for(int64_t width, int64_t height);

// Makes (or remakes) the preview of one item from `source`, which the
// caller has already resolved inside the project. Succeeds without writing
// when a user-chosen preview is in place.
Status thumbnail_make(const std::filesystem::path& project, int64_t id, const std::filesystem::path& source,
                      const PreviewToolRunner& tools = system_preview_tools());

// The preview of an image from its bytes, made before the item is stored
// (the import reads a photo once for its digest, copy, size, EXIF and
// preview, and refuses a picture no decoder can read). A picture damaged or
// cut short inside still gets the preview its readable part gives, and
// `damage` then says what was wrong.
struct ImagePreview {
    std::string jpeg;
    std::string damage;  // empty for a clean picture
};
Result<ImagePreview> image_preview_make(const std::string& bytes);
// Stores a preview JPEG as the item's preview.
Status thumbnail_store(const std::filesystem::path& project, int64_t id, const std::string& jpeg);

// Scales the picture into a preview (alpha dropped, not composited) and
// stores it as the item's preview.
Status thumbnail_save(const std::filesystem::path& project, int64_t id, const RgbaImage& picture);

// The user picks a picture (any file the decoder or the preview tools can
// read) as the item's preview, or with none takes the choice back and gets
// an automatic preview again.
Status media_thumb_choose(OpenProject& project, int64_t id, const std::optional<std::filesystem::path>& picture,
                          const PreviewToolRunner& tools = system_preview_tools());

// The body of the job "Membuat ulang thumbnail": remakes every preview and
// drops every large spectrogram; answers {"count": previews made}.
Result<OrderedJson> thumbnails_regen_job(OpenProject& project, JobCtx& ctx,
                                         const PreviewToolRunner& tools = system_preview_tools());

}  // namespace tk
