// A project whose database opens and answers ordinary reads but fails the
// engine's checks: one leaf page of the web-service cache is overwritten, the way a
// torn write or a failing disk leaves a file.
#pragma once

#include <filesystem>

namespace tk::testing {

// Fills the project's web-service cache with enough rows to span many pages,
// closes every connection and overwrites one of its leaf pages. The project
// at `folder` must exist and have no open connection afterwards.
void damage_project_database(const std::filesystem::path& folder);

}  // namespace tk::testing
