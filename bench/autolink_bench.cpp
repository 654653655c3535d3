// The auto-linker runs over every section of every page of a site, with an
// index of every exported name and glossary term: the time per fragment must
// follow the fragment's length, not the number of patterns.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "bench_size.h"
#include "export/site/autolink.h"

namespace {

const char* const kGenera[] = {"Ficus", "Nepenthes", "Rafflesia", "Dendrobium", "Shorea", "Dipterocarpus",
                               "Macaranga", "Syzygium", "Litsea", "Begonia"};

// `taxa` species names spread over ten genera with their abbreviations,
// and a thousand glossary terms.
tk::LinkIndex sample_index(int taxa) {
    std::vector<std::pair<std::string, tk::AutoLinkTarget>> entries;
    for (int i = 0; i < taxa; ++i) {
        const std::string genus = kGenera[i % 10];
        const std::string epithet = fmt::format("epitet{}", i);
        tk::AutoLinkTarget t{tk::AutoLinkTarget::Kind::taxon, fmt::format("t{}.html", i), i, {}};
        entries.emplace_back(fmt::format("{}. {}", genus[0], epithet), t);
        entries.emplace_back(genus + " " + epithet, t);
    }
    for (int i = 0; i < 1000; ++i) {
        entries.emplace_back(fmt::format("istilah{}", i),
                             tk::AutoLinkTarget{tk::AutoLinkTarget::Kind::term,
                                                fmt::format("../glosarium.html#g1-istilah{}", i), 0, "Definisi"});
    }
    return tk::link_index_from(std::move(entries));
}

// A topic section of about 6 KB that names a few taxa and terms.
std::string sample_section() {
    std::string html;
    for (int i = 0; i < 20; ++i) {
        html += fmt::format(
            "<p>Pohon besar di hutan dataran rendah, tumbuh bersama <i>Ficus epitet{}</i> dan <i>Shorea "
            "epitet{}</i>; daun tunggal &amp; berseling, dengan istilah{} pada tepi. Ficus lain sering tumbuh di "
            "dekat sungai.</p>",
            i * 10, i * 10 + 4, i);
    }
    return html;
}

void BM_AutoLinkSection(benchmark::State& state) {
    const tk::LinkIndex index = sample_index(static_cast<int>(state.range(0)));
    const std::string html = sample_section();
    for (auto _ : state) benchmark::DoNotOptimize(tk::auto_link(index, html, -1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_AutoLinkSection)->Apply([](benchmark::internal::Benchmark* b) { tk_bench::args(b, {1000, 20000, 100000}, 100); });

void BM_LinkIndexBuild(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sample_index(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LinkIndexBuild)->Arg(tk_bench::sized(20000, 100))->Unit(benchmark::kMillisecond);

}  // namespace
