/*
 * Runs Python scripts as the reference side of a comparison and checks the engine's results
 * against theirs. Failures to run or parse a script come back as errors, while differences are
 * reported as test failures.
 */
#include "support/jinja_reference.h"

#include <gtest/gtest.h>

#include "export/site/site_env.h"
#include "support/process.h"

namespace tk::testing {

bool jinja_available() {
    if (!std::filesystem::exists("/usr/bin/python3")) return false;
    return run_process("/usr/bin/python3", {"-c", "import jinja2"}, "").exit_code == 0;
}

Result<nlohmann::json> jinja_reference_run(const std::filesystem::path& script, const std::vector<std::string>& args) {
    std::vector<std::string> all = {script.string()};
    all.insert(all.end(), args.begin(), args.end());
    auto py = run_process("/usr/bin/python3", all, "");
    if (py.exit_code != 0) return fail(fmt::format("{} ended with {}: {}", script.filename().string(), py.exit_code, py.out));
    // With exceptions turned off, malformed output gives a discarded value, which the next line
    // turns into an error carrying that output.
    auto parsed = nlohmann::json::parse(py.out, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("results")) return fail("the reference printed no results: " + py.out);
    return parsed["results"];
}

void page_env_prepare(tpl::Environment& env, std::shared_ptr<tpl::TemplateLoader> loader) {
    env.set_loader(std::move(loader));
    add_filters(env);
    // Makes an unknown name an error in the engine.
    env.set_strict_names(true);
}

void expect_same_as_reference(const std::string& label, const Result<std::string>& got, const nlohmann::json& want) {
    if (want["ok"].get<bool>()) {
        // Stops this helper here, since the next line reads the value; the calling test goes on.
        ASSERT_TRUE(got.has_value()) << label << ": " << got.error().text();
        EXPECT_EQ(*got, want["out"].get<std::string>()) << label;
    } else {
        EXPECT_FALSE(got.has_value()) << label << " should fail like " << want["error"].get<std::string>();
        if (!got) {
            // The wording of the two engines is not compared; the message only has to contain the
            // ", baris " part that gives the line.
            EXPECT_NE(got.error().text().find(", baris "), std::string::npos) << label << ": " << got.error().text();
        }
    }
}

}  // namespace tk::testing
