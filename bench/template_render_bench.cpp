// Species page rendering: the default sheet with its frame and a full page
// context, compiled once and rendered over and over with one output buffer,
// the way a site export renders thousands of pages. The pages are the ones
// the program carries (the "modern" preset), the context the corpus test's.
// template_speed.sh runs this beside the reference engine on the same
// template and context.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_size.h"
#include "export/site/builtin_templates.h"
#include "export/site/site_env.h"
#include "export/site/template/template_env.h"
#include "html/html_text.h"

namespace {

// The compiler cache rewrites source paths relative to the build folder, so
// the checkout is named by the build rather than found from __FILE__.
std::filesystem::path corpus_dir() {
    if (const char* dir = std::getenv("TK_TEMPLATE_CORPUS")) return dir;
    return std::filesystem::path(TK_SOURCE_DIR) / "tests/export/site/template/corpus";
}

void BM_TemplateRenderSpeciesPage(benchmark::State& state) {
    auto corpus = corpus_dir();
    std::ifstream in(corpus / "contexts/sheet_full.json");
    if (!in) {
        state.SkipWithError("template corpus not found; set TK_TEMPLATE_CORPUS");
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto context = tk::tpl::OrderedJson::parse(text.str());

    tk::tpl::Environment env;
    auto loader = std::make_shared<tk::tpl::MapLoader>();
    for (const char* file : tk::kSitePageFiles)
        if (auto text = tk::builtin_page_text("modern", file)) loader->put(file, std::string(*text));
    env.set_loader(loader);
    env.add_text_filter("rank_label", [](std::string_view s) { return std::string(s); });
    env.add_text_filter("striptags", [](std::string_view s) {
        std::string t = tk::html_to_text(s);
        std::replace(t.begin(), t.end(), '\n', ' ');
        return t;
    });
    std::string page;
    if (auto st = env.render_to(page, "sheet.html", context); !st) {
        state.SkipWithError(st.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        page.clear();
        auto st = env.render_to(page, "sheet.html", context);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_page"] = static_cast<double>(page.size());
}
BENCHMARK(BM_TemplateRenderSpeciesPage)->Iterations(tk_bench::repeats(100000))->Unit(benchmark::kMicrosecond);

// An index page of a pack written in the idioms of Jinja's documentation,
// at 1,000,000 taxa: the entries collected into a namespace's list and text
// in a loop, then printed, under the bounds of every export. What the page
// holds at most is the meter's peak, in MiB.
void BM_TemplateCollectingIndex(benchmark::State& state) {
    const int64_t taxa = tk_bench::sized(1'000'000, 1000);
    tk::tpl::OrderedJson entries = tk::tpl::OrderedJson::array();
    for (int64_t i = 0; i < taxa; ++i)
        entries.push_back({{"name", fmt::format("Ficus species {}", i)}, {"slug", fmt::format("ficus-{}", i)}});
    const tk::tpl::OrderedJson context = {{"entries", std::move(entries)}};
    tk::tpl::Environment env;
    const auto pool = std::make_shared<tk::tpl::ValuePool>(env.limits().value_bytes);
    env.set_value_pool(pool);
    if (auto added = env.add_template("index.html",
                                      "{% set ns = namespace(names=[], slugs='') %}"
                                      "{% for e in entries %}{% set ns.names = ns.names + [e.name] %}"
                                      "{% set ns.slugs = ns.slugs ~ e.slug ~ ' ' %}{% endfor %}"
                                      "<p>{{ ns.names | length }} {{ ns.slugs | length }}</p>"
                                      "{% for n in ns.names %}<a>{{ n }}</a>{% endfor %}");
        !added) {
        state.SkipWithError(added.error().text().c_str());
        return;
    }
    std::string page;
    for (auto _ : state) {
        page.clear();
        auto st = env.render_to(page, "index.html", context);
        if (!st) {
            state.SkipWithError(st.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["taxa"] = static_cast<double>(taxa);
    state.counters["peak_mib"] = static_cast<double>(pool->peak()) / (1 << 20);
}
BENCHMARK(BM_TemplateCollectingIndex)->Iterations(tk_bench::repeats(3))->Unit(benchmark::kMillisecond);

}  // namespace
