#include "support/project_fixture.h"

#include <stdexcept>

#include "db/project_folder.h"

namespace tk::testing {

std::filesystem::path make_empty_project(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    write_file(folder / kDatabaseFileName, "");
    // Opening migrates the empty file to the current schema.
    auto p = project_folder_open(folder);
    if (!p) throw std::runtime_error(p.error().text());
    return folder;
}

}  // namespace tk::testing
