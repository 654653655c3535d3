// Where the programs of one installation and the files they read at run
// time are, found from the running program's own file. `tanakora` is the
// one command people type: the quick verbs run in it, the other verbs in
// `tanakora-cli` and the window in `tanakora-desktop`, so that a verb never
// loads the window's libraries. Installed, they sit under one prefix
// (bin/tanakora, libexec/tanakora/…, share/tanakora/…); in the build folder
// the three sit side by side and the run-time files come from the checkout.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/error.h"

namespace tk {

inline constexpr std::string_view kFrontProgram = "tanakora";
inline constexpr std::string_view kVerbsProgram = "tanakora-cli";
inline constexpr std::string_view kDesktopProgram = "tanakora-desktop";

// The running program's file (/proc/self/exe); none when it cannot be read.
std::optional<std::filesystem::path> program_self_path();

// The prefix of the installation the running program belongs to; none when
// it runs from a build folder (or was copied elsewhere on its own).
std::optional<std::filesystem::path> install_prefix_of(const std::filesystem::path& program);

// The file of one of the three programs beside the running one.
std::filesystem::path program_sibling_path(std::string_view name);

// The typesetter's Node script folder: $TK_TYPST_DIR, else the installed
// share/tanakora/typst, else the checkout's tools/typst.
std::filesystem::path typst_tool_dir();

// Replaces this process with `name` run on the same arguments; its first
// argument names the `tanakora` command, so the other program can point
// people (and a restart) back at it. Answers only on failure.
Status program_hand_over(std::string_view name, int argc, char** argv);

}  // namespace tk
