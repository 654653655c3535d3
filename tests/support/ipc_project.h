// A project driven through a real tk-ipc process in a temporary home: the
// shape most command tests need, so each test states only its commands and
// what it expects of the answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/json.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk::testing {

class IpcProjectTest : public ::testing::Test {
protected:
    // Creates the project "Uji" through project_create, with or without the sample.
    void create_project(bool sample);
    // Runs the input lines in one tk-ipc process; answers its output lines.
    std::vector<std::string> run(const std::string& input);
    // Runs the lines with the project open; answers the lines' own answers.
    std::vector<std::string> call(const std::string& lines);
    // One command with the project open; its answer as JSON.
    Json call1(const std::string& line);
    // The JSON of an "ok …" line (null, and a test failure, otherwise).
    static Json ok(const std::string& line);

    db::Connection db();
    void exec(const std::string& sql);
    // The integer the query answers (-1, and a test failure, when none).
    int64_t num(const std::string& sql);

    ScopedHome home;
    TempDir dir;
    // Further environment of the tk-ipc process (such as TK_SERVICES_BASE).
    std::map<std::string, std::string> env;
    std::filesystem::path folder;
};

}  // namespace tk::testing
