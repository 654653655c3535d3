// The soundness check that runs in the background after a project opens. A
// damaged database still opens and answers most reads, so without it the
// first sign of damage would be lost edits; with it the interface warns at
// once and names the newest good backup to restore from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

struct AppState;

// The warning for a damaged database, naming the newest good backup; none
// when the database passes the engine's integrity check. A check that could
// not run at all (the file vanished, the check was stopped) is no warning.
std::optional<std::string> project_check_run(const std::filesystem::path& folder,
                                             const std::stop_token& stop = {});

// Starts the check of `folder` on the state's check thread (stopping one that
// still runs). A damaged database sets the state's warning and sends the
// "project" event {path, warning}. With `backup_keep`, the open's backup is
// made first on the same thread, behind the open (a stopped one leaves no
// file, and the next open takes it).
void project_check_start(AppState& st, const std::filesystem::path& folder,
                         std::optional<uint64_t> backup_keep = std::nullopt);

// The warning for the project in `folder`, when its check found one.
std::optional<std::string> project_warning_get(AppState& st, const std::filesystem::path& folder);

}  // namespace tk
