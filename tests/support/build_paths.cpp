#include "support/build_paths.h"

namespace tk::testing {

const std::filesystem::path& binary_dir() {
    static const std::filesystem::path dir(TK_BINARY_DIR);
    return dir;
}

const std::filesystem::path& source_dir() {
    static const std::filesystem::path dir(TK_SOURCE_DIR);
    return dir;
}

}  // namespace tk::testing
