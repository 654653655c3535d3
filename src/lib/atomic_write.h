// Replacing a small file the program owns (preferences, downloaded data)
// so that a reader, or the next start after a crash, sees either the old
// file whole or the new one whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "lib/error.h"

namespace tk {

// Writes `text` to a new file beside `file` (created with `mode`), flushes
// it to the disk and renames it into place. On failure the temporary file
// is removed, the old file is untouched and the failure is the system's
// reason.
Status file_write_replacing(const std::filesystem::path& file, std::string_view text, mode_t mode);

}  // namespace tk
