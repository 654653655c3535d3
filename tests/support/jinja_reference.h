// Debian's python3-jinja2 as the reference the template engine is compared
// with: the scripts beside the template tests render cases with it, and the
// engine renders the same cases in the environment page templates get (the
// site's own filters, names checked when a file compiles).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/site/template/template_env.h"
#include "lib/error.h"

namespace tk::testing {

// Whether /usr/bin/python3 can import jinja2.
bool jinja_available();

// Runs one reference script with its arguments and returns the "results"
// it prints, one {"ok", "out" | "error"} per case, or why it could not.
Result<nlohmann::json> jinja_reference_run(const std::filesystem::path& script, const std::vector<std::string>& args);

// An environment as the site export builds it, with the given loader.
void page_env_prepare(tpl::Environment& env, std::shared_ptr<tpl::TemplateLoader> loader);

// Checks the engine's answer against the reference's for one case: the
// same bytes when the reference rendered, a failure naming file and line
// when it did not.
void expect_same_as_reference(const std::string& label, const Result<std::string>& got, const nlohmann::json& want);

}  // namespace tk::testing
