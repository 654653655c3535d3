// Contents are converted on every content write and thousands of times in
// one import or export, so both conversions must stay linear and cheap.
#include <benchmark/benchmark.h>

#include <string>

#include "html/html_text.h"
#include "names/scientific_name.h"

namespace {

// A pasted word-processor page of about 20 KB.
std::string sample_page() {
    // The head holds a conditional comment, a meta tag and a style block, none of it content a
    // reader would see, so both conversions have to get past it first.
    std::string html = "<!--[if gte mso 9]><xml><w:WordDocument></w:WordDocument></xml><![endif]-->"
                       "<meta charset=utf-8><style>p.MsoNormal{margin:0}</style>";
    // Each pass adds a little over 300 bytes, so the 60 passes supply nearly the whole size of the
    // page.
    for (int i = 0; i < 60; ++i) {
        html += "<p class='MsoNormal' style='margin:0'><span lang=ID style='font-size:11pt'>Pohon besar, tinggi "
                "mencapai 40&nbsp;m; daun <b>tunggal</b>, berseling, <i>elips</i> sampai bulat telur.</span>"
                "<o:p></o:p></p><ul><li>Habitat: hutan dataran rendah &amp; perbukitan</li><li>Ketinggian "
                "&lt; 1000 m</li></ul><p>&nbsp;</p>";
    }
    return html;
}

// The page is built before the loop, so only the conversion is timed.
void BM_HtmlToText(benchmark::State& state) {
    const std::string html = sample_page();
    for (auto _ : state) benchmark::DoNotOptimize(tk::html_to_text(html));
    // Total bytes are passes times page size, which yields a rate that stays comparable if the
    // sample page changes length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_HtmlToText);

void BM_ContentHtmlClean(benchmark::State& state) {
    const std::string html = sample_page();
    for (auto _ : state) benchmark::DoNotOptimize(tk::content_html_clean(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_ContentHtmlClean);

// One short name per pass, so the time per iteration is the cost of a single parse.
void BM_ScientificNameParse(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(tk::scientific_name_parse("Ficus benjamina Auth. var. nuda (Miq.) King, 1887"));
}
BENCHMARK(BM_ScientificNameParse);

}  // namespace
