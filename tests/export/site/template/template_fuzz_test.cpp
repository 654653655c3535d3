// Mutated templates through the parser and the renderer: the built-in pages
// and the corpus's feature templates, cut, doubled, spliced and sprinkled
// with the grammar's own words, compiled and rendered with the page filters
// and a full page context. A pack is someone else's file; whatever it holds,
// the engine answers a page or one error naming a file and a line, and never
// takes the process down. Small limits keep each render short, so the run
// stays within a few seconds (and within the sanitizer build's patience).
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "export/site/builtin_templates.h"
#include "export/site/site_env.h"
#include "support/build_paths.h"

namespace tk::tpl {
namespace {

const std::filesystem::path kCorpus = tk::testing::source_dir() / "tests/export/site/template/corpus";

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> seeds() {
    std::vector<std::string> out;
    for (const char* preset : {"modern", "rimbara", "editorial"})
        for (const char* page : kSitePageFiles)
            if (auto text = builtin_page_text(preset, page)) out.emplace_back(*text);
    for (const auto& e : std::filesystem::directory_iterator(kCorpus / "features")) out.push_back(read_text(e.path()));
    // Every case of the differential tables, so mutants reach each filter,
    // method and tag with arguments that mean something.
    for (const auto& e : std::filesystem::directory_iterator(kCorpus.parent_path() / "differential"))
        if (e.path().extension() == ".json") {
            // Held by name: a range-for over a member of a temporary reads it
            // after it is gone.
            const nlohmann::json table = nlohmann::json::parse(read_text(e.path()));
            for (const auto& c : table["cases"]) out.push_back(c["template"].get<std::string>());
        }
    out.insert(out.end(), {
        "{% macro m(a, b=2) %}{{ a ~ b }}{{ caller is defined }}{% endmacro %}{{ m(1) }}{{ m(b=3, a=4) }}",
        "{% set ns = namespace(n=0) %}{% for i in range(5) if i is odd %}{% set ns.n = ns.n + i %}"
        "{{ loop.index }}/{{ loop.length }}{% else %}none{% endfor %}{{ ns.n }}",
        "{% with a = [1, 2, 3] %}{{ a | join(', ') }}{{ a[1:] }}{{ a | sort | reverse | list }}{% endwith %}",
        "{% set t %}<b>{{ 'x' * 3 }}</b>{% endset %}{{ t | striptags }}{{ t | length }}{{ {'a': 1}.items() | list }}",
        "{% extends 'base.html' %}{% block content %}{{ super() }}{% block inner %}{% endblock %}{% endblock %}",
        "{{ 'a%sb' % 1 }}{{ 2 ** 10 // 3 }}{{ -1.5 | abs | round }}{{ 'x' in 'xyz' }}{{ 1 if none else 2 }}",
    });
    return out;
}

// Words of the grammar, so mutants reach deep into it rather than stopping
// at the first stray character.
const std::vector<std::string_view> kWords = {
    "{%", "%}", "{{", "}}", "{#", "#}", "{%-", "-%}", "(", ")", "[", "]", "{", "}", ",", ":", ".", "|", "~",
    "*", "**", "//", "%", "+", "-", "==", " if ", " else ", " and ", " or ", " not ", " in ", " is ", "'",
    "\"", "\n", " block b ", " endblock ", " for x in range(100000) ", " endfor ", " macro m(a) ",
    " endmacro ", " set s = s ~ s ", " include 'sheet.html' ", " extends 'base.html' ", " extends 'index.html' ",
    "super()", "m(m(1))", "loop.cycle(1, 2)", "|upper", "|batch(10**6, 'x')", "|replace('a', 'aa')",
    "|join", "|default('d')", "|safe", " raw ", " endraw ", " with a = 1 ", " endwith ", "x.y.z", "x[0][1:]",
    "namespace(a=1)", " if true ", " endif ", " elif ", "s.taxon.scientificName", "1e308 * 10", "0",
    "|wordwrap(3)", "|indent(2, true, true)", "|urlize(4)", "|pprint", "|groupby('a')", "|slice(3, 0)",
    "|center(9)", "|format(1, 2)", "|xmlattr", "|dictsort", ".format(1, x=2)", ".split(',')", "cycler(1, 2)",
};

std::string mutate(const std::vector<std::string>& pool, std::mt19937& rng) {
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n == 0 ? 0 : n - 1)(rng); };
    std::string s = pool[pick(pool.size())];
    const size_t edits = 1 + pick(6);
    for (size_t e = 0; e < edits; ++e) {
        const size_t at = pick(s.size() + 1);
        const size_t len = std::min(s.size() - std::min(at, s.size()), pick(40));
        switch (pick(5)) {
        case 0: s.erase(at, len); break;
        case 1: s.insert(at, s.substr(at, len)); break;
        case 2: s.insert(at, kWords[pick(kWords.size())]); break;
        case 3: {
            const std::string& other = pool[pick(pool.size())];
            const size_t from = pick(other.size() + 1);
            s.insert(at, other.substr(from, pick(200)));
            break;
        }
        default:
            if (at < s.size()) s[at] = static_cast<char>(pick(256));
        }
        if (s.size() > 64 * 1024) s.resize(64 * 1024);
    }
    return s;
}

TEST(TemplateFuzz, MutatedTemplatesNeverEndTheProcess) {
    const std::vector<std::string> pool = seeds();
    const auto context = OrderedJson::parse(read_text(kCorpus / "contexts/sheet_full.json"));
    std::mt19937 rng(20260607);
    const RenderLimits limits{.output_bytes = 256 << 10, .value_bytes = 4 << 20, .steps = 50'000};
    size_t rendered = 0, refused = 0, failed = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = mutate(pool, rng);
        // The page files of a pack: the mutant as the sheet, the shared pages
        // below it, so extends and include reach real files.
        TemplateEnv env;
        add_filters(env);
        env.set_strict_names(true);
        env.set_limits(limits);
        auto loader = std::make_shared<MapLoader>();
        for (const char* page : kSitePageFiles)
            if (auto t = builtin_page_text("modern", page)) loader->put(page, std::string(*t));
        env.set_loader(loader);
        if (auto added = env.add_template("sheet.html", text); !added) {
            ++refused;
            EXPECT_NE(added.error().text().find("baris "), std::string::npos) << added.error().text();
            continue;
        }
        auto page = env.render("sheet.html", context);
        if (page) {
            ++rendered;
            EXPECT_LE(page->size(), limits.output_bytes);
        } else {
            ++failed;
            EXPECT_FALSE(page.error().text().empty());
        }
    }
    // The mutants reach all three ends, or they tested little.
    EXPECT_GT(rendered, 100u);
    EXPECT_GT(refused, 100u);
    EXPECT_GT(failed, 10u);
}

}  // namespace
}  // namespace tk::tpl
