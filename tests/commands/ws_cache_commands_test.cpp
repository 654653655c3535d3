/*
 * Checks that ws_cache_clear is refused while no project is open, and otherwise empties the table
 * and answers how many rows it held, 0 for an empty one.
 */
#include <gtest/gtest.h>

#include "support/ipc_project.h"

namespace tk {
namespace {

class WsCacheCommands : public testing::IpcProjectTest {};

TEST_F(WsCacheCommands, ClearAnswersTheNumberOfEntriesRemoved) {
    EXPECT_EQ(run("ws_cache_clear {}\n"), std::vector<std::string>{"err Belum ada proyek yang dibuka"});
    create_project(false);
    EXPECT_EQ(call1("ws_cache_clear {}"), 0);
    exec("INSERT INTO ws_cache(key, body) VALUES('https://a.example.org/1', '{}'), ('https://a.example.org/2', '[]')");
    EXPECT_EQ(call1("ws_cache_clear {}"), 2);
    EXPECT_EQ(num("SELECT COUNT(*) FROM ws_cache"), 0);
}

}  // namespace
}  // namespace tk
