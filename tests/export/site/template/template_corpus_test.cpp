// The engine against the reference engine: every case of the corpus (the
// program's own built-in page templates, and feature templates, each with a
// JSON context) is rendered by Debian's python3-jinja2 and by the engine, and
// the outputs must be the same bytes. Both sides register the system's
// rank_label and striptags filters (the engine its own, the reference a
// copy in Python). The built-in pages are the ones the
// program ships: the engine gets them as the site export does, the reference
// reads the same files from the source folder.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "export/site/builtin_templates.h"
#include "export/site/template/template_env.h"
#include "support/build_paths.h"
#include "support/jinja_reference.h"

namespace tk::tpl {
namespace {

const std::filesystem::path kCorpus = tk::testing::source_dir() / "tests/export/site/template/corpus";
const std::filesystem::path kBuiltin = tk::testing::source_dir() / "src/export/site/builtin";

// "builtin/<preset>": the preset's pages as the program carries them.
std::shared_ptr<TemplateLoader> loader_for(const std::string& root) {
    constexpr std::string_view kBuiltinRoot = "builtin/";
    if (!root.starts_with(kBuiltinRoot)) return std::make_shared<FolderLoader>(kCorpus / root);
    const std::string preset = root.substr(kBuiltinRoot.size());
    auto loader = std::make_shared<MapLoader>();
    for (const char* page : {"base.html", "sheet.html", "index.html", "glossary.html"})
        if (auto text = builtin_page_text(preset, page)) loader->put(page, std::string(*text));
    return loader;
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TemplateCorpus, SameBytesAsReferenceEngine) {
    if (!testing::jinja_available()) GTEST_SKIP() << "python3-jinja2 is not installed (scripts/setup.sh installs it)";
    auto run = testing::jinja_reference_run(kCorpus / "render_jinja.py", {kBuiltin.string()});
    ASSERT_TRUE(run.has_value()) << run.error().text();
    const auto& reference = *run;
    auto cases = nlohmann::json::parse(read_text(kCorpus / "cases.json"));
    ASSERT_EQ(reference.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string label = fmt::format("{}/{} with {}", c["root"].get<std::string>(), c["template"].get<std::string>(),
                                        c["context"].get<std::string>());
        Environment env;
        testing::page_env_prepare(env, loader_for(c["root"].get<std::string>()));
        auto context = OrderedJson::parse(read_text(kCorpus / "contexts" / c["context"].get<std::string>()));
        auto got = env.render(c["template"].get<std::string>(), context);
        const auto& want = reference[i];
        // A built-in page that fails on both sides would compare nothing.
        if (c["root"].get<std::string>().starts_with("builtin/")) {
            EXPECT_TRUE(want["ok"].get<bool>()) << label << ": " << want.value("error", "");
        }
        testing::expect_same_as_reference(label, got, want);
    }
}

}  // namespace
}  // namespace tk::tpl
