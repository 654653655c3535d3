/*
 * Drives the command process by feeding it lines of input and splitting its output into answer
 * lines. Each run is a new process, so a test's commands share only what is stored on disk. Call
 * create_project first, because call and the database helpers work on the folder it records.
 */
#include "support/ipc_project.h"
#include "support/build_paths.h"

#include <fmt/format.h>

#include "db/project_folder.h"
#include "support/process.h"

namespace tk::testing {

void IpcProjectTest::create_project(bool sample) {
    // The path goes through Json so that quotes and backslashes in it are escaped.
    auto out = run(fmt::format("project_create {{\"path\": {}, \"title\": \"Uji\", \"sample\": {}}}\n",
                               Json((dir / "Uji").string()).dump(), sample));
    ASSERT_EQ(out.size(), 1u);
    folder = ok(out[0])["path"].get<std::string>();
}

std::vector<std::string> IpcProjectTest::run(const std::string& input) {
    std::map<std::string, std::string> all = env;
    // Set after copying env, so a test's own entries cannot replace the temporary home.
    all["HOME"] = home.home().string();
    all["XDG_DATA_HOME"] = home.data_home().string();
    // A relative path among the arguments lands in the test's own folder,
    // never in the checkout the tests run from.
    auto r = run_process(tk::testing::ipc_exe(), {}, input, all, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    return split_lines(r.out);
}

std::vector<std::string> IpcProjectTest::call(const std::string& lines) {
    auto out = run(fmt::format("project_open {{\"path\": {}}}\n{}", Json(folder.string()).dump(), lines));
    EXPECT_FALSE(out.empty());
    if (out.empty()) return out;
    EXPECT_TRUE(out[0].starts_with("ok ")) << out[0];
    // Drops the answer to project_open, so index 0 belongs to the caller's first line.
    out.erase(out.begin());
    return out;
}

Json IpcProjectTest::call1(const std::string& line) {
    auto out = call(line + "\n");
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Json() : ok(out[0]);
}

Json IpcProjectTest::ok(const std::string& line) {
    EXPECT_TRUE(line.starts_with("ok ")) << line;
    return line.starts_with("ok ") ? json_parse(line.substr(3)).value() : Json();
}

db::Connection IpcProjectTest::db() { return db_open(folder / "data.sqlite").value(); }

void IpcProjectTest::exec(const std::string& sql) {
    auto c = db();
    ASSERT_TRUE(c.exec(sql)) << sql;
}

int64_t IpcProjectTest::num(const std::string& sql) {
    auto c = db();
    auto v = c.query_int(sql);
    EXPECT_TRUE(v && *v) << sql;
    // The outer check is for a failed query, the inner for one without a value.
    return v && *v ? **v : -1;
}

}  // namespace tk::testing
