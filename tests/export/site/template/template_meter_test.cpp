#include "export/site/template/template_meter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "export/site/site_env.h"
#include "export/site/template/template_env.h"
#include "support/temp_dir.h"

namespace tk::tpl {
namespace {

// The process's own highest resident memory since the last reset, in bytes.
uint64_t resident_peak() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) << 10;
    return 0;
}

void resident_peak_reset() { std::ofstream("/proc/self/clear_refs") << "5"; }

OrderedJson entries(int n) {
    OrderedJson list = OrderedJson::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"name", "Ficus species " + std::to_string(i)}, {"slug", std::to_string(i)}});
    return {{"entries", list}};
}

// Jinja's documented way of collecting in a loop, on a page as large as a
// 30,000-taxon index, under the bounds every export has: the page holds
// what it keeps, not all the copies it made on the way, and gives it all
// back when it ends.
TEST(TemplateMeter, ANamespaceCollectingALargeIndexHoldsOnlyWhatItKeeps) {
    const char* cases[] = {
        "{% set ns = namespace(l=[]) %}{% for e in entries %}{% set ns.l = ns.l + [e.name] %}{% endfor %}"
        "{{ ns.l | length }} {{ ns.l[29999] }}",
        "{% set ns = namespace(s='') %}{% for e in entries %}{% set ns.s = ns.s ~ e.slug ~ ',' %}{% endfor %}"
        "{{ ns.s | length }}",
        // Not the idiom's own shape: each round copies, and the copy it
        // replaces is let go.
        "{% set ns = namespace(l=[]) %}{% for e in entries[:3000] %}{% set ns.l = [e.name] + ns.l %}{% endfor %}"
        "{{ ns.l | length }} {{ ns.l[0] }}",
    };
    const char* want[] = {"30000 Ficus species 29999", "168890", "3000 Ficus species 2999"};
    const OrderedJson ctx = entries(30000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Environment env;
        auto pool = std::make_shared<ValuePool>(env.limits().value_bytes);
        env.set_value_pool(pool);
        ASSERT_TRUE(env.add_template("index.html", cases[i]));
        auto page = env.render("index.html", ctx);
        ASSERT_TRUE(page) << page.error().text();
        EXPECT_EQ(*page, want[i]) << cases[i];
        EXPECT_LT(pool->peak(), uint64_t{16} << 20) << cases[i];
        EXPECT_EQ(pool->used(), 0u) << cases[i];
    }
}

// A run of joins after the collected value (`ns.s ~ e.slug ~ ','`) grows
// it where it is too: under a budget a copy per round would spend many
// times over, every entry is collected, as the plain reading gives it.
TEST(TemplateMeter, ARunOfJoinsCollectsInPlace) {
    struct Case {
        const char* source;
        const char* want;
    } cases[] = {
        {"{% set ns = namespace(s='') %}{% for e in entries %}{% set ns.s = ns.s ~ e.slug ~ ',' %}{% endfor %}"
         "{{ ns.s | length }} {{ ns.s[-6:] }}",
         "168890 29999,"},
        {"{% set ns = namespace(l=[]) %}{% for e in entries %}{% set ns.l = ns.l + [e.name] + [e.slug] %}{% endfor %}"
         "{{ ns.l | length }} {{ ns.l[-2:] | join('/') }}",
         "60000 Ficus species 29999/29999"},
        // The parts are read before anything is added: the second sees the
        // value as it stood.
        {"{% set ns = namespace(s='ab') %}{% set ns.s = ns.s ~ '-' ~ (ns.s | length) %}{{ ns.s }}", "ab-2"},
    };
    const OrderedJson ctx = entries(30000);
    for (const auto& c : cases) {
        Environment env;
        RenderLimits tight = env.limits();
        tight.steps = 2'000'000;
        tight.steps_per_entry = 0;
        env.set_limits(tight);
        ASSERT_TRUE(env.add_template("index.html", c.source));
        auto page = env.render("index.html", ctx);
        ASSERT_TRUE(page) << page.error().text();
        EXPECT_EQ(*page, c.want) << c.source;
    }
}

// The renders of one export share one pool: what another page holds
// leaves less for this one, and what it gives back is there again.
TEST(TemplateMeter, RendersSharingAPoolHoldTheirLimitTogether) {
    Environment env;
    auto pool = std::make_shared<ValuePool>(uint64_t{8} << 20);
    env.set_value_pool(pool);
    ASSERT_TRUE(env.add_template("t.html", "{{ (range(50000) | list) | length }}"));
    ASSERT_TRUE(pool->take(uint64_t{6} << 20));  // another thread's page
    auto refused = env.render("t.html", OrderedJson::object());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Template t.html, baris 1: nilai yang dibuat template melebihi batas 8 MB");
    pool->give(uint64_t{6} << 20);
    auto page = env.render("t.html", OrderedJson::object());
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(*page, "50000");
    EXPECT_EQ(pool->used(), 0u);
}

struct Hostile {
    const char* sheet;  // below a first line
    std::string says;   // after "Template "
};

// Hostile page files of a user's pack, through the environment every site
// export, single page and preview renders with, at smaller bounds than
// theirs so that each case runs them out quickly. Each ends with the file
// and line it reached, never a crash, and what the process holds follows
// the bound: four times its 128 MB at most, where the cases left to
// themselves would take tens of gigabytes.
TEST(TemplateMeter, HostilePacksEndAtTheirBoundsNamingFileAndLine) {
    testing::TempDir users, project;
    setenv("TK_TEMPLATE_DIR", users.path().c_str(), 1);
    const std::filesystem::path pack = users.path() / "liar";
    std::filesystem::create_directories(pack);
    testing::write_file(pack / "template.json", R"({"nama": "Liar", "dasar": "modern"})");
    std::string macros;
    for (int i = 0; i < 100; ++i) macros += fmt::format("{{% macro m{}(x) %}}{{{{ x }}}}{{% endmacro %}}", i);
    testing::write_file(pack / "glossary.html", macros);

    const std::string values = "sheet.html, baris 2: nilai yang dibuat template melebihi batas 128 MB";
    const std::string text = "sheet.html, baris 2: teks yang dibuat template melebihi batas 64 MB";
    const std::string steps = "sheet.html, baris 2: pekerjaan template melebihi batas 2000000 langkah";
    const Hostile cases[] = {
        {"{{ [[1] * 100000] * 100000 }}", steps},
        {"{{ (['x' * 1000000] * 100000) | join }}", text},
        {"{{ ('a ' * 10000000).split() | length }}", values},
        {"{{ range(100000) | join('x' * 10000) }}", text},
        {"{{ range(100000) | map('center', 10000) | join }}", values},
        {"{% set l = range(100000) | list %}{% for i in range(100000) %}{{ -1 in l }}{% endfor %}", steps},
        {"{% set l = range(100000) | list %}{% for i in range(100000) %}{{ l == l }}{% endfor %}", steps},
        {"{% for i in range(100000) %}{{ ('x' * 1000000) | wordwrap(3) | length }}{% endfor %}", steps},
        {"{% for i in range(1000) %}{{ range(100000) | map('string') | unique | length }}{% endfor %}", steps},
        {"{% for i in range(100000) %}{{ ('ab' * 1000000) | replace('a', 'c') | length }}{% endfor %}", steps},
        // Where it ran out: in the imported file.
        {"{% for i in range(100000) %}{% import 'glossary.html' as m with context %}{% endfor %}",
         "glossary.html, baris 1: nilai yang dibuat template melebihi batas 128 MB"},
    };
    const OrderedJson ctx = {{"site", {{"title", "T"}}}, {"root", ""}, {"s", {{"taxon", {{"scientificName", "X"}}}}}};
    resident_peak_reset();
    for (const auto& c : cases) {
        testing::write_file(pack / "sheet.html", std::string("<p>\n") + c.sheet);
        auto env = site_env_build(project.path(), "liar");
        ASSERT_TRUE(env) << env.error().text();
        RenderLimits limits;
        limits.value_bytes = uint64_t{128} << 20;
        limits.steps = 2'000'000;
        (*env)->set_limits(limits);
        auto page = page_render(**env, "sheet.html", ctx, PageKind::site);
        ASSERT_FALSE(page) << c.sheet;
        EXPECT_EQ(page.error().text(), "Template " + c.says) << c.sheet;
    }
    EXPECT_LT(resident_peak(), uint64_t{512} << 20);
    unsetenv("TK_TEMPLATE_DIR");
}

// Imports without the importer's variables run their file once a page,
// however many times a loop imports it.
TEST(TemplateMeter, AnImportInALoopRunsItsFileOnce) {
    Environment env;
    std::string macros;
    for (int i = 0; i < 100; ++i) macros += fmt::format("{{% macro m{}(x) %}}<{{{{ x }}}}>{{% endmacro %}}", i);
    ASSERT_TRUE(env.add_template("macros.html", macros));
    ASSERT_TRUE(env.add_template("t.html",
                                 "{% for i in range(20000) %}{% import 'macros.html' as m %}"
                                 "{% from 'macros.html' import m99 %}"
                                 "{% if loop.last %}{{ m.m7(1) }}{{ m99(2) }}{% endif %}{% endfor %}"));
    auto page = env.render("t.html", OrderedJson::object());
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(*page, "<1><2>");
}

}  // namespace
}  // namespace tk::tpl
