// The engine against the reference engine, feature by feature: each JSON
// file of differential/ is a table of small cases for one family (text
// filters, list filters, tests, tags, loops, methods, ...). Debian's
// python3-jinja2 renders a whole file in one run and the engine renders
// each case in the environment page templates get; the outputs must be the
// same bytes, and a case the reference refuses must fail here too, naming
// the file and line.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "export/site/template/template_env.h"
#include "support/build_paths.h"
#include "support/jinja_reference.h"

namespace tk::tpl {
namespace {

const std::filesystem::path kTables = tk::testing::source_dir() / "tests/export/site/template/differential";

std::vector<std::string> table_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kTables))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TemplateDifferential : public ::testing::TestWithParam<std::string> {};

TEST_P(TemplateDifferential, SameAsReferenceEngine) {
    if (!testing::jinja_available()) GTEST_SKIP() << "python3-jinja2 is not installed (scripts/setup.sh installs it)";
    const auto file = kTables / (GetParam() + ".json");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const auto table = OrderedJson::parse(text.str());
    auto run = testing::jinja_reference_run(kTables / "render_cases.py", {file.string()});
    ASSERT_TRUE(run.has_value()) << run.error().text();
    const auto& cases = table["cases"];
    ASSERT_EQ(run->size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string page = c.value("plain", false) ? "case.txt" : "case.html";
        auto loader = std::make_shared<MapLoader>();
        if (c.contains("files"))
            for (const auto& [name, body] : c["files"].items()) loader->put(name, body.get<std::string>());
        loader->put(page, c["template"].get<std::string>());
        Environment env;
        testing::page_env_prepare(env, loader);
        OrderedJson context = table.value("context", OrderedJson::object());
        if (c.contains("context"))
            for (const auto& [k, v] : c["context"].items()) context[k] = v;
        testing::expect_same_as_reference(GetParam() + ": " + c["name"].get<std::string>(), env.render(page, context),
                                          (*run)[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, TemplateDifferential, ::testing::ValuesIn(table_files()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tk::tpl
