// A real project (the sample, or empty) with one helper that runs a tool
// the way every front end does and parses its output text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ai/tools/tools.h"
#include "lib/json.h"
#include "db/project_create.h"
#include "app/sample_project.h"
#include "support/temp_dir.h"
#include "support/test_project.h"

namespace tk::testing {

class ToolsTest : public ::testing::Test {
protected:
    // Switches to a new project with the default topics and the sample in it.
    void sample() {
        auto p = project_folder_create(made_dir.path() / "Contoh", "Contoh");
        ASSERT_TRUE(p) << p.error().text();
        made.emplace(std::move(*p));
        auto filled = project_sample_fill(made->connection);
        ASSERT_TRUE(filled) << filled.error().text();
    }
    OpenProject& proj() { return made ? *made : tp.project(); }
    db::Connection& conn() { return proj().connection; }
    void exec(const std::string& sql) {
        auto r = conn().exec(sql);
        ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
    }
    int64_t count(const std::string& sql) {
        auto r = conn().query_int(sql);
        if (!r || !*r) {
            ADD_FAILURE() << (r ? std::string("no row") : r.error().text()) << "\n" << sql;
            return -1;
        }
        return **r;
    }
    // The output parsed; a failure is a test failure and gives null.
    Json run(const std::string& name, const Json& args = Json::object()) {
        auto r = ai_tool_execute(proj(), name, args);
        if (!r) {
            ADD_FAILURE() << name << ": " << r.error().text();
            return nullptr;
        }
        last_text = *r;
        return Json::parse(*r);
    }
    // The failure text ("" and a test failure when the tool succeeded).
    std::string fails(const std::string& name, const Json& args = Json::object()) {
        auto r = ai_tool_execute(proj(), name, args);
        if (r) {
            ADD_FAILURE() << name << " succeeded: " << *r;
            return "";
        }
        return r.error().text();
    }
    int64_t id_of(const std::string& name) {
        return count("SELECT id FROM taxon WHERE scientific_name = '" + name + "'");
    }

    TestProject tp;
    TempDir made_dir;
    std::optional<OpenProject> made;
    std::string last_text;
};

}  // namespace tk::testing
