// A real, empty project folder: data.sqlite with the current schema.
#pragma once

#include <filesystem>

#include "support/temp_dir.h"

namespace tk::testing {

// Makes `folder` a project (creating it) and answers it.
std::filesystem::path make_empty_project(const std::filesystem::path& folder);

}  // namespace tk::testing
