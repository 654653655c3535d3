// How many MCP tool calls a second the server answers on a large project,
// through the whole request path (JSON-RPC in, the tool, the reply out) on
// the project's one connection, as an assistant asks them one after another:
//
//   TK_BENCH_TAXA=1000000 build/bench/tk_bench --benchmark_filter=McpCalls
//
// `calls_per_s` is the figure to compare between sizes: reading one taxon,
// the topic list or the project's summary should cost about the same at a
// million taxa as at twenty thousand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_project.h"
#include "mcp/mcp_server.h"
#include "mcp/mcp_tools.h"

namespace {

using namespace tk_bench;

tk::McpServerState& server() {
    static tk::McpServerState state = [] {
        auto host = tk::mcp_tool_host(*bench().project, true);
        if (!host) {
            std::fprintf(stderr, "%s\n", host.error().text().c_str());
            std::abort();
        }
        tk::McpServerState s;
        s.tools = std::move(*host);
        s.read_only = true;
        tk::mcp_handle_request(s, tk::Json::parse(R"({"jsonrpc":"2.0","id":0,"method":"initialize"})"));
        return s;
    }();
    return state;
}

tk::Json tool_request(const std::string& tool, const std::string& arguments) {
    return tk::Json::parse(
        fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})", tool,
                    arguments));
}

// Asks the requests in turn, one a call.
void calls(benchmark::State& state, const std::vector<tk::Json>& requests) {
    auto& s = server();
    size_t next = 0;
    for (auto _ : state) {
        auto reply = tk::mcp_handle_request(s, requests[next++ % requests.size()]);
        if (!reply || reply->contains("error") || (*reply)["result"].value("isError", false)) {
            state.SkipWithError(reply ? reply->dump().c_str() : "no reply");
            return;
        }
        benchmark::DoNotOptimize(reply);
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    state.counters["taxa"] = static_cast<double>(bench_size());
}

void call(benchmark::State& state, const std::string& tool, const std::string& arguments) {
    calls(state, {tool_request(tool, arguments)});
}

void BM_McpCallsReadTaxon(benchmark::State& state) {
    // A species from the middle of the file, not one the generator wrote first.
    static const std::string id =
        bench().scalar("SELECT id FROM taxon WHERE rank = 'species' ORDER BY id LIMIT 1 OFFSET "
                       "(SELECT COUNT(*) / 2 FROM taxon WHERE rank = 'species')");
    call(state, "baca_entitas", fmt::format(R"({{"id":{}}})", id));
}
void BM_McpCallsTopics(benchmark::State& state) { call(state, "daftar_topik", "{}"); }
void BM_McpCallsProjectSummary(benchmark::State& state) { call(state, "info_proyek", "{}"); }
// The list's first page with its total, of every taxon and of the species.
void BM_McpCallsList(benchmark::State& state) { call(state, "daftar_entitas", "{}"); }
void BM_McpCallsListSpecies(benchmark::State& state) {
    call(state, "daftar_entitas", R"({"hanya_spesies":true,"batas":20})");
}
void BM_McpCallsTaxonMedia(benchmark::State& state) {
    static const std::string id = bench().scalar(
        "SELECT taxon_id FROM media_link ORDER BY taxon_id LIMIT 1 OFFSET "
        "(SELECT COUNT(*) / 2 FROM media_link)");
    call(state, "media_entitas", fmt::format(R"({{"entitas_id":{}}})", id));
}
void BM_McpCallsSearch(benchmark::State& state) { call(state, "cari", R"({"teks":"tajuk lebat"})"); }
// The read tools whose answer is a whole-project report or a filter the
// kept counts do not hold.
void BM_McpCallsListText(benchmark::State& state) {
    call(state, "daftar_entitas", fmt::format(R"({{"teks":"{}","batas":20}})", bench().text4));
}
// The same list when every call brings a text not asked before (64 texts
// in turn, more than a connection remembers totals for): each total is
// counted afresh, where the call above pages through one text.
void BM_McpCallsListTextFirst(benchmark::State& state) {
    static const std::vector<tk::Json> requests = [] {
        std::vector<tk::Json> out;
        for (int i = 0; i < 64; ++i) {
            const std::string genus = bench().scalar(
                fmt::format("SELECT lower(scientific_name) FROM taxon WHERE rank = 'genus' ORDER BY id LIMIT 1 "
                            "OFFSET {}",
                            7 + i)
                    .c_str());
            out.push_back(
                tool_request("daftar_entitas", fmt::format(R"({{"teks":"{}","batas":20}})", genus.substr(1, 4))));
        }
        return out;
    }();
    calls(state, requests);
}
void BM_McpCallsListThreatened(benchmark::State& state) {
    call(state, "daftar_entitas", R"({"status":"threatened","batas":20})");
}
void BM_McpCallsMediaUsage(benchmark::State& state) { call(state, "laporan_penggunaan_media", "{}"); }
void BM_McpCallsOccurrenceCheck(benchmark::State& state) { call(state, "periksa_kualitas_okurensi", "{}"); }

BENCHMARK(BM_McpCallsReadTaxon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsTopics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsProjectSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsListSpecies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsTaxonMedia)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsListText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsListTextFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsListThreatened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsMediaUsage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpCallsOccurrenceCheck)->Unit(benchmark::kMillisecond);

}  // namespace
