// The engine against the reference engine: every case of the corpus (the
// program's own built-in page templates, and feature templates, each with a
// JSON context) is rendered by Debian's python3-jinja2 and by the engine, and
// the outputs must be the same bytes. Both sides register the system's
// rank_label and striptags filters. The built-in pages are the ones the
// program ships: the engine gets them as the site export does, the reference
// reads the same files from the source folder.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "export/site/builtin_templates.h"
#include "export/site/template/template_env.h"
#include "html/html_text.h"
#include "support/build_paths.h"
#include "support/process.h"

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

// The rank label table is the site export's; the test carries the same
// stand-in as the Python side so the filter plumbing is what is compared.
std::string test_rank_label(std::string_view rank) {
    static const std::map<std::string, std::string, std::less<>> kLabels = {
        {"kingdom", "Kerajaan"}, {"phylum", "Filum"},       {"class", "Kelas"},   {"order", "Ordo"},
        {"family", "Famili"},    {"subfamily", "Subfamili"}, {"tribe", "Tribus"}, {"genus", "Genus"},
        {"species", "Spesies"},  {"subspecies", "Subspesies"}, {"variety", "Varietas"}, {"form", "Forma"}};
    auto it = kLabels.find(rank);
    return it == kLabels.end() ? std::string(rank) : it->second;
}

std::string test_striptags(std::string_view html) {
    std::string text = html_to_text(html);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

bool jinja_available() {
    if (!std::filesystem::exists("/usr/bin/python3")) return false;
    auto r = testing::run_process("/usr/bin/python3", {"-c", "import jinja2"}, "");
    return r.exit_code == 0;
}

TEST(TemplateCorpus, SameBytesAsReferenceEngine) {
    if (!jinja_available()) GTEST_SKIP() << "python3-jinja2 is not installed (scripts/setup.sh installs it)";
    auto py = testing::run_process("/usr/bin/python3", {(kCorpus / "render_jinja.py").string(), kBuiltin.string()}, "");
    ASSERT_EQ(py.exit_code, 0) << py.out;
    auto reference = nlohmann::json::parse(py.out)["results"];
    auto cases = nlohmann::json::parse(read_text(kCorpus / "cases.json"));
    ASSERT_EQ(reference.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string label = fmt::format("{}/{} with {}", c["root"].get<std::string>(), c["template"].get<std::string>(),
                                        c["context"].get<std::string>());
        Environment env;
        env.set_loader(loader_for(c["root"].get<std::string>()));
        env.add_text_filter("rank_label", test_rank_label);
        env.add_text_filter("striptags", test_striptags);
        auto context = OrderedJson::parse(read_text(kCorpus / "contexts" / c["context"].get<std::string>()));
        auto got = env.render(c["template"].get<std::string>(), context);
        const auto& want = reference[i];
        // A built-in page that fails on both sides would compare nothing.
        if (c["root"].get<std::string>().starts_with("builtin/"))
            EXPECT_TRUE(want["ok"].get<bool>()) << label << ": " << want.value("error", "");
        if (want["ok"].get<bool>()) {
            ASSERT_TRUE(got.has_value()) << label << ": " << got.error().text();
            EXPECT_EQ(*got, want["out"].get<std::string>()) << label;
        } else {
            EXPECT_FALSE(got.has_value()) << label << " should fail like " << want["error"].get<std::string>();
            if (!got) EXPECT_NE(got.error().text().find(", baris "), std::string::npos) << got.error().text();
        }
    }
}

}  // namespace
}  // namespace tk::tpl
