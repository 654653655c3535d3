/*
 * Turns the path macros set by the build into functions, so that callers need none of the macros.
 */
#include "support/build_paths.h"

namespace tk::testing {

const std::filesystem::path& binary_dir() {
    // Built on the first call; the returned reference stays valid afterwards.
    static const std::filesystem::path dir(TK_BINARY_DIR);
    return dir;
}

const std::filesystem::path& source_dir() {
    static const std::filesystem::path dir(TK_SOURCE_DIR);
    return dir;
}

const char* ipc_exe() { return TK_IPC_EXE; }
const char* devserver_exe() { return TK_DEVSERVER_EXE; }
const char* fakeweb_exe() { return TK_FAKEWEB_EXE; }
const char* tanakora_exe() { return TK_TANAKORA_EXE; }

}  // namespace tk::testing
