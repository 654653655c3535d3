// Copies a picture into an export: shrunk to the export's longest side,
// carrying a credit line, and turned into JPEG (or PNG when the target asks
// for it). Files that need no change are copied byte for byte, so a JPEG
// that fits keeps its exact bytes and metadata.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/error.h"

namespace tk {

// `longest_side` 0 means no limit; an empty `watermark` means none. With
// `convert` unset every file is copied unchanged. Creates the target's
// folder. JPEG output is quality 86.
Status image_convert(const std::filesystem::path& source, const std::filesystem::path& target, uint32_t longest_side,
                     std::string_view watermark, bool convert);

}  // namespace tk
