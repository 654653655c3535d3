#include "mcp/mcp_server.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "db/project_folder.h"
#include "db/settings.h"
#include "lib/unicode.h"
#include "mcp/mcp_tools.h"

namespace tk {

namespace {

constexpr const char* kProtocols[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// Tools that delete or overwrite what the user made, or change names and the
// classification in place: a client that asks before destructive calls
// must ask for these.
bool destructive(std::string_view name) {
    return name == "hapus_media" || name == "lepas_media" || name == "tulis_isi_topik" ||
           name == "terapkan_cek_nama" || name == "lengkapi_klasifikasi";
}

// Tools that reach services on the internet, besides the online checks.
bool open_world(const McpTool& t) {
    return t.kind == McpTool::Kind::periksa || t.name == "terapkan_cek_nama" ||
           t.name == "lengkapi_klasifikasi" || t.name == "unduh_foto_okurensi";
}

Json error_reply(const Json& id, int code, std::string message) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

Json invalid_params(const Json& id, std::string_view why) {
    return error_reply(id, -32602, fmt::format("Parameter tidak valid: {}", why));
}

Json result_reply(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

std::vector<McpTool> offered(const McpServerState& state) {
    std::vector<McpTool> out;
    if (!state.tools.list) return out;
    for (auto& t : state.tools.list())
        if (!state.read_only || t.kind == McpTool::Kind::baca) out.push_back(std::move(t));
    return out;
}

Json initialize_result(const McpServerState& state, const Json& request) {
    std::string version = kMcpDefaultProtocol;
    if (auto p = request.find("params"); p != request.end() && p->is_object()) {
        if (auto v = p->find("protocolVersion"); v != p->end() && v->is_string()) {
            for (const char* known : kProtocols)
                if (v->get_ref<const std::string&>() == known) version = known;
        }
    }
    const std::string title = state.tools.project_title ? state.tools.project_title() : std::string();
    std::string instructions = fmt::format(
        "Akses ke proyek Tanakora \"{}\": entitas (takson), topik halaman informasi, media, dan status konservasi "
        "(IUCN, P.106/2018, CITES).{} Baca entitas sebelum menulis isinya; nama P.106 adalah ejaan peraturan. Untuk "
        "pertanyaan cara memakai aplikasi, panggil panduan_aplikasi.",
        title, state.read_only ? " Mode baca saja." : "");
    return Json{{"protocolVersion", version},
                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                {"serverInfo", {{"name", "tanakora"}, {"title", "Tanakora"}, {"version", "0.2.0"}}},
                {"instructions", std::move(instructions)}};
}

Json tools_list_result(const McpServerState& state) {
    Json tools = Json::array();
    for (const auto& t : offered(state)) {
        tools.push_back(Json{{"name", t.name},
                             {"title", t.title},
                             {"description", t.description},
                             {"inputSchema", t.input_schema},
                             {"annotations",
                              {{"readOnlyHint", t.kind == McpTool::Kind::baca},
                               {"destructiveHint", destructive(t.name)},
                               {"openWorldHint", open_world(t)}}}});
    }
    return Json{{"tools", std::move(tools)}};
}

Json tools_call_reply(McpServerState& state, const Json& id, const Json& request) {
    std::string name;
    Json arguments = Json::object();
    if (auto p = request.find("params"); p != request.end()) {
        if (auto n = p->find("name"); n != p->end()) {
            if (!n->is_string()) return invalid_params(id, "\"name\" harus berupa teks");
            name = n->get<std::string>();
        }
        if (auto a = p->find("arguments"); a != p->end()) {
            // A tool's arguments are named; a list or a bare value is a
            // client fault, not something for the tool to guess at.
            if (!a->is_object()) return invalid_params(id, "\"arguments\" harus berupa objek");
            arguments = *a;
        }
    }
    bool known = false;
    for (const auto& t : offered(state)) known = known || t.name == name;
    if (!known || !state.tools.call)
        return error_reply(id, -32602,
                           fmt::format("Tool tidak dikenal{}: {}",
                                       state.read_only ? " atau tidak tersedia di mode baca saja" : "", name));
    auto out = state.tools.call(name, arguments);
    const bool failed = !out;
    std::string text = failed ? "Galat: " + out.error().text() : std::move(*out);
    return result_reply(id, Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})},
                                 {"isError", failed}});
}

bool id_valid(const Json& id) { return id.is_string() || id.is_number() || id.is_null(); }

// Why a value is no JSON-RPC 2.0 request at all; empty when it is one.
std::string request_fault(const Json& r) {
    if (!r.is_object()) return "pesan harus berupa objek";
    auto v = r.find("jsonrpc");
    if (v == r.end() || !v->is_string() || v->get_ref<const std::string&>() != "2.0")
        return "\"jsonrpc\" harus \"2.0\"";
    auto m = r.find("method");
    if (m == r.end() || !m->is_string()) return "\"method\" harus berupa teks";
    if (auto id = r.find("id"); id != r.end() && !id_valid(*id)) return "\"id\" harus berupa teks, angka atau null";
    return {};
}

// An answer the peer sent back: we never ask the client anything, and
// answering an answer is how two peers end up talking forever.
bool is_response(const Json& r) {
    return r.is_object() && !r.contains("method") && (r.contains("result") || r.contains("error"));
}

std::string_view trim_blanks(std::string_view s) {
    constexpr std::string_view kBlank = " \t\r\n\f\v";
    const size_t a = s.find_first_not_of(kBlank);
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(kBlank);
    return s.substr(a, b - a + 1);
}

}  // namespace

std::optional<Json> mcp_handle_request(McpServerState& state, const Json& request) {
    if (is_response(request)) return std::nullopt;
    if (std::string fault = request_fault(request); !fault.empty()) {
        // The id is echoed only when it could be read as one.
        Json id = nullptr;
        if (request.is_object()) {
            if (auto i = request.find("id"); i != request.end() && id_valid(*i)) id = *i;
        }
        return error_reply(id, -32600, fmt::format("Permintaan JSON-RPC tidak sah: {}", fault));
    }
    // Notifications are never answered, whatever they ask.
    if (!request.contains("id")) return std::nullopt;
    const Json& id = request["id"];
    const std::string& method = request["method"].get_ref<const std::string&>();
    if (auto p = request.find("params"); p != request.end() && !p->is_object())
        return invalid_params(id, "\"params\" harus berupa objek");
    if (method == "ping") return result_reply(id, Json::object());
    if (method == "initialize") return result_reply(id, initialize_result(state, request));
    if (method == "tools/list") return result_reply(id, tools_list_result(state));
    if (method == "tools/call") return tools_call_reply(state, id, request);
    if (method == "resources/list") return result_reply(id, Json{{"resources", Json::array()}});
    if (method == "prompts/list") return result_reply(id, Json{{"prompts", Json::array()}});
    return error_reply(id, -32601, fmt::format("Metode tidak didukung: {}", method));
}

std::optional<std::string> mcp_handle_line(McpServerState& state, std::string_view line) {
    line = trim_blanks(line);
    if (line.empty()) return std::nullopt;
    if (!utf8_valid(line)) return json_dump(error_reply(nullptr, -32700, "Masukan MCP bukan teks UTF-8 yang sah"));
    auto parsed = json_parse(line);
    if (!parsed) return json_dump(error_reply(nullptr, -32700, parsed.error().text()));
    if (parsed->is_array() && !parsed->empty()) {
        Json replies = Json::array();
        for (const auto& element : *parsed)
            if (auto r = mcp_handle_request(state, element)) replies.push_back(std::move(*r));
        if (replies.empty()) return std::nullopt;
        return json_dump(replies);
    }
    // The empty batch is one invalid request, answered once.
    auto reply = mcp_handle_request(state, *parsed);
    if (!reply) return std::nullopt;
    return json_dump(*reply);
}

Status mcp_serve_stream(McpServerState& state, std::istream& in,
                        const std::function<Status(std::string_view)>& write) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto reply = mcp_handle_line(state, line)) TK_TRY(write(*reply + "\n"));
    }
    if (in.bad()) return fail("Gagal membaca masukan standar");
    return {};
}

Status mcp_serve(const std::filesystem::path& folder, bool read_only) {
    TK_ASSIGN(auto project, project_folder_open(folder));
    // A client that closes the pipe early must end the run with a failure,
    // not kill the process in the middle of a tool's write.
    std::signal(SIGPIPE, SIG_IGN);
    McpServerState state{mcp_tool_host(project, read_only), read_only};
    const std::string banner =
        fmt::format("Tanakora MCP: {} ({})\n", project_title_get(project), read_only ? "baca saja" : "baca & tulis");
    std::fwrite(banner.data(), 1, banner.size(), stderr);
    std::fflush(stderr);
    std::ios::sync_with_stdio(false);
    return mcp_serve_stream(state, std::cin, [](std::string_view text) -> Status {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return fail("Gagal menulis ke keluaran standar");
        return {};
    });
}

}  // namespace tk
