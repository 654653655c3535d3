/*
 * Opens a project over an empty database file in a temporary folder and turns SQL errors into test
 * failures.
 */
#include "support/test_project.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tk::testing {

namespace {
OpenProject open_fresh(const TempDir& dir) {
    write_file(dir / "data.sqlite", "");
    auto p = project_folder_open(dir.path());
    if (!p) throw std::runtime_error(p.error().text());
    return std::move(*p);
}
}  // namespace

// dir_ is declared before project_, so the folder is there before the project opens and is removed
// only after it closes.
TestProject::TestProject() : project_(open_fresh(dir_)) {}

void TestProject::exec(std::string_view sql) {
    auto r = conn().exec(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
}

int64_t TestProject::count(std::string_view sql) {
    auto r = conn().query_int(sql);
    if (!r || !*r) {
        ADD_FAILURE() << (r ? std::string("no row") : r.error().text()) << "\n" << sql;
        return -1;
    }
    return **r;
}

}  // namespace tk::testing
