#pragma once

#include <filesystem>

namespace tk::testing {

// This checkout's build and source folders. Only build_paths.cpp is compiled
// with them, so every other test object is the same in any checkout and the
// compiler cache serves side checkouts too.
const std::filesystem::path& binary_dir();
const std::filesystem::path& source_dir();

// The programs the tests run as separate processes.
const char* ipc_exe();
const char* devserver_exe();
const char* fakeweb_exe();
const char* tanakora_exe();

}  // namespace tk::testing
