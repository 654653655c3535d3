// A real, migrated project folder in a temporary directory, for tests that
// read and write the project database.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/project_folder.h"
#include "support/temp_dir.h"

namespace tk::testing {

class TestProject {
public:
    TestProject();
    db::Connection& conn() { return project_.connection; }
    OpenProject& project() { return project_; }
    const TempDir& dir() const { return dir_; }

    // Runs SQL that must succeed (fixture building).
    void exec(std::string_view sql);
    // The single integer an SQL query answers (fails the test when none).
    int64_t count(std::string_view sql);

private:
    TempDir dir_;
    OpenProject project_;
};

}  // namespace tk::testing
