/*
 * Creates any absent parents, then lets mkdtemp choose and create the final folder, returning
 * either step's failure as the system's message.
 */
#include "lib/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace tk {

Result<std::filesystem::path> private_folder_make(const std::filesystem::path& parent, std::string_view prefix) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(ec.message());
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so pattern now holds the real path.
    if (!mkdtemp(pattern.data())) return fail(std::strerror(errno));
    return std::filesystem::path(pattern);
}

}  // namespace tk
