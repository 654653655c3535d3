#include "mcp/mcp_server.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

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

// The reply to a message whose id could not be read. Until 2025-11-25 an
// error reply had to carry the id of its request, a text or a number, so a
// session on an older version gets none at all rather than a reply its
// client's schema rejects; from then on (and before any version is
// settled) the reply simply has no id.
std::optional<Json> unaddressed_error(const McpServerState& state, int code, std::string message) {
    if (!state.protocol.empty() && state.protocol < "2025-11-25") return std::nullopt;
    return Json{{"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", std::move(message)}}}};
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

Json initialize_result(McpServerState& state, const Json& request) {
    std::string version = kMcpDefaultProtocol;
    if (auto p = request.find("params"); p != request.end() && p->is_object()) {
        if (auto v = p->find("protocolVersion"); v != p->end() && v->is_string()) {
            for (const char* known : kProtocols)
                if (v->get_ref<const std::string&>() == known) version = known;
        }
    }
    state.protocol = version;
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

Json tools_call_reply(McpServerState& state, const Json& id, const Json& request,
                      const std::shared_ptr<std::atomic<bool>>& cancel) {
    std::string name;
    Json arguments = Json::object();
    const auto p = request.find("params");
    const auto n = p == request.end() ? request.end() : p->find("name");
    if (p == request.end() || n == p->end()) return invalid_params(id, "`name` (nama tool) wajib diisi");
    if (!n->is_string()) return invalid_params(id, "\"name\" harus berupa teks");
    name = n->get<std::string>();
    if (auto a = p->find("arguments"); a != p->end()) {
        // A tool's arguments are named; a list or a bare value is a
        // client fault, not something for the tool to guess at.
        if (!a->is_object()) return invalid_params(id, "\"arguments\" harus berupa objek");
        arguments = *a;
    }
    bool known = false;
    for (const auto& t : offered(state)) known = known || t.name == name;
    if (!known || !state.tools.call)
        return error_reply(id, -32602,
                           fmt::format("Tool tidak dikenal{}: {}",
                                       state.read_only ? " atau tidak tersedia di mode baca saja" : "", name));
    auto out = state.tools.call(name, arguments, cancel ? cancel : std::make_shared<std::atomic<bool>>(false));
    const bool failed = !out;
    std::string text = failed ? "Galat: " + out.error().text() : std::move(*out);
    return result_reply(id, Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})},
                                 {"isError", failed}});
}

// We hand out no cursor (the list is never split), so any cursor a client
// sends is one we cannot continue from.
std::optional<Json> list_cursor_fault(const Json& id, const Json& request) {
    const auto p = request.find("params");
    if (p == request.end()) return std::nullopt;
    const auto c = p->find("cursor");
    if (c == p->end() || c->is_null()) return std::nullopt;
    return invalid_params(id, fmt::format("cursor {} tidak dikenal; daftar tool tidak dibagi per halaman, minta "
                                          "tanpa cursor",
                                          json_dump(*c)));
}

// JSON-RPC's ids are texts or whole numbers; a null or a fraction would
// leave the client unable to tell its replies apart.
bool id_valid(const Json& id) { return id.is_string() || id.is_number_integer(); }

// Why a value is no JSON-RPC 2.0 request at all; empty when it is one.
std::string request_fault(const Json& r) {
    if (!r.is_object()) return "pesan harus berupa objek";
    auto v = r.find("jsonrpc");
    if (v == r.end() || !v->is_string() || v->get_ref<const std::string&>() != "2.0")
        return "\"jsonrpc\" harus \"2.0\"";
    auto m = r.find("method");
    if (m == r.end() || !m->is_string()) return "\"method\" harus berupa teks";
    if (auto id = r.find("id"); id != r.end() && !id_valid(*id)) return "\"id\" harus berupa teks atau bilangan bulat";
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

std::optional<Json> mcp_handle_request(McpServerState& state, const Json& request,
                                       std::shared_ptr<std::atomic<bool>> cancel) {
    if (is_response(request)) return std::nullopt;
    if (std::string fault = request_fault(request); !fault.empty()) {
        // The id is echoed only when it could be read as one.
        std::string message = fmt::format("Permintaan JSON-RPC tidak sah: {}", fault);
        if (request.is_object())
            if (auto i = request.find("id"); i != request.end() && id_valid(*i))
                return error_reply(*i, -32600, std::move(message));
        return unaddressed_error(state, -32600, std::move(message));
    }
    // Notifications are never answered, whatever they ask.
    if (!request.contains("id")) return std::nullopt;
    const Json& id = request["id"];
    const std::string& method = request["method"].get_ref<const std::string&>();
    if (auto p = request.find("params"); p != request.end() && !p->is_object())
        return invalid_params(id, "\"params\" harus berupa objek");
    if (method == "ping") return result_reply(id, Json::object());
    if (method == "initialize") return result_reply(id, initialize_result(state, request));
    if (method == "tools/list") {
        if (auto fault = list_cursor_fault(id, request)) return fault;
        return result_reply(id, tools_list_result(state));
    }
    if (method == "tools/call") return tools_call_reply(state, id, request, cancel);
    if (method == "resources/list") return result_reply(id, Json{{"resources", Json::array()}});
    if (method == "prompts/list") return result_reply(id, Json{{"prompts", Json::array()}});
    return error_reply(id, -32601, fmt::format("Metode tidak didukung: {}", method));
}

namespace {

// Batches left the protocol with 2025-06-18; a session that settled on an
// older version (or on none) keeps them, as JSON-RPC has them. Answers
// whether the batch is refused, and the reply to write when there is one.
std::optional<std::optional<Json>> batch_fault(const McpServerState& state) {
    if (state.protocol.empty() || state.protocol < "2025-06-18") return std::nullopt;
    return unaddressed_error(
        state, -32600,
        fmt::format("Permintaan JSON-RPC tidak sah: protokol {} tidak mengenal batch; kirim satu pesan "
                    "per baris",
                    state.protocol));
}

// A line as the server reads it: nothing, a reply ready to write, or a
// value to handle.
struct ReadLine {
    std::optional<Json> value;
    std::optional<Json> reply;
};

ReadLine read_line(const McpServerState& state, std::string_view line) {
    line = trim_blanks(line);
    if (line.empty()) return {};
    if (!utf8_valid(line))
        return {std::nullopt, unaddressed_error(state, -32700, "Masukan MCP bukan teks UTF-8 yang sah")};
    auto parsed = json_parse(line);
    if (!parsed) return {std::nullopt, unaddressed_error(state, -32700, parsed.error().text())};
    return {std::move(*parsed), std::nullopt};
}

// A batch's replies as one array; none when every element was a
// notification.
std::optional<std::string> batch_text(const std::vector<std::optional<Json>>& replies) {
    Json out = Json::array();
    for (const auto& r : replies)
        if (r) out.push_back(*r);
    if (out.empty()) return std::nullopt;
    return json_dump(out);
}

// A call that will run a tool. A malformed one is answered where it is read,
// in its place among the other replies.
bool is_tool_call(const Json& request) {
    if (!request.is_object() || !request_fault(request).empty() || !request.contains("id")) return false;
    if (request["method"] != "tools/call") return false;
    const auto p = request.find("params");
    if (p == request.end() || !p->is_object()) return false;
    const auto name = p->find("name");
    const auto args = p->find("arguments");
    return name != p->end() && name->is_string() && (args == p->end() || args->is_object());
}

// The id a `notifications/cancelled` names; none for any other message.
std::optional<Json> cancelled_id(const Json& message) {
    if (!message.is_object() || message.contains("id") || !request_fault(message).empty()) return std::nullopt;
    if (message["method"] != "notifications/cancelled") return std::nullopt;
    const auto p = message.find("params");
    if (p == message.end() || !p->is_object()) return std::nullopt;
    const auto id = p->find("requestId");
    if (id == p->end() || !id_valid(*id)) return std::nullopt;
    return *id;
}

// One session over a stream: the reader thread answers what needs no tool
// and queues the tool calls; the serving thread runs them in order.
class StreamSession {
public:
    StreamSession(McpServerState& state, const std::function<Status(std::string_view)>& write)
        : state_(state), write_(write) {}

    void read_all(std::istream& in) {
        std::string line;
        while (!output_gone() && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            take_line(line);
        }
        std::lock_guard lock(mutex_);
        input_done_ = true;
        read_failed_ = in.bad();
        wake_.notify_all();
    }

    void run_calls() {
        for (;;) {
            Pending next;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty() || input_done_ || failure_; });
                if (failure_ || queue_.empty()) return;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            for (const auto& [slot, request] : next.calls) next.replies[slot] = run_call(request);
            if (next.batch) {
                if (auto text = batch_text(next.replies)) emit(*text);
            } else if (next.replies.front()) {
                emit(json_dump(*next.replies.front()));
            }
        }
    }

    Status outcome() const {
        std::lock_guard lock(mutex_);
        if (failure_) return fail(*failure_);
        if (read_failed_) return fail("Gagal membaca masukan standar");
        return {};
    }

private:
    // Replies in input order, some waiting on the tool calls among them.
    struct Pending {
        bool batch = false;
        std::vector<std::optional<Json>> replies;
        std::vector<std::pair<size_t, Json>> calls;  // slot in `replies`, request
    };

    void take_line(std::string_view line) {
        ReadLine read = read_line(state_, line);
        if (read.reply) return emit(json_dump(*read.reply));
        if (!read.value) return;
        const Json& value = *read.value;
        if (!value.is_array() || value.empty()) {
            Pending one;
            one.replies.push_back(take(value, one, 0));
            return settle(std::move(one));
        }
        if (auto refused = batch_fault(state_)) {
            if (*refused) emit(json_dump(**refused));
            return;
        }
        Pending batch;
        batch.batch = true;
        for (const Json& element : value) batch.replies.push_back(take(element, batch, batch.replies.size()));
        settle(std::move(batch));
    }

    // The reply to one message now, or none: a tool call is queued in `into`.
    std::optional<Json> take(const Json& message, Pending& into, size_t slot) {
        if (auto id = cancelled_id(message)) {
            cancel(*id);
            return std::nullopt;
        }
        if (is_tool_call(message)) {
            into.calls.emplace_back(slot, message);
            return std::nullopt;
        }
        return mcp_handle_request(state_, message);
    }

    void settle(Pending p) {
        if (!p.calls.empty()) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(p));
            wake_.notify_all();
        } else if (p.batch) {
            if (auto text = batch_text(p.replies)) emit(*text);
        } else if (p.replies.front()) {
            emit(json_dump(*p.replies.front()));
        }
    }

    // A call the client cancelled before it ran never starts; the one
    // running is told through its flag. Either way it gets no reply.
    void cancel(const Json& id) {
        std::lock_guard lock(mutex_);
        if (running_ && running_->first == id) {
            running_->second->store(true, std::memory_order_release);
            return;
        }
        for (const Pending& p : queue_)
            for (const auto& [slot, request] : p.calls)
                if (request["id"] == id) cancelled_.push_back(id);
    }

    std::optional<Json> run_call(const Json& request) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(mutex_);
            if (auto it = std::find(cancelled_.begin(), cancelled_.end(), request["id"]); it != cancelled_.end()) {
                cancelled_.erase(it);
                return std::nullopt;
            }
            running_.emplace(request["id"], flag);
        }
        std::optional<Json> reply = mcp_handle_request(state_, request, flag);
        std::lock_guard lock(mutex_);
        running_.reset();
        if (flag->load(std::memory_order_acquire)) return std::nullopt;
        return reply;
    }

    void emit(const std::string& text) {
        std::lock_guard out(output_mutex_);
        if (output_gone()) return;
        if (auto written = write_(text + "\n"); !written) {
            std::lock_guard lock(mutex_);
            failure_ = written.error();
            wake_.notify_all();
        }
    }

    bool output_gone() const {
        std::lock_guard lock(mutex_);
        return failure_.has_value();
    }

    McpServerState& state_;
    const std::function<Status(std::string_view)>& write_;
    std::mutex output_mutex_;  // one line at a time, whole
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    std::optional<std::pair<Json, std::shared_ptr<std::atomic<bool>>>> running_;
    std::vector<Json> cancelled_;
    bool input_done_ = false;
    bool read_failed_ = false;
    std::optional<Error> failure_;
};

}  // namespace

std::optional<std::string> mcp_handle_line(McpServerState& state, std::string_view line) {
    ReadLine read = read_line(state, line);
    if (read.reply) return json_dump(*read.reply);
    if (!read.value) return std::nullopt;
    if (read.value->is_array() && !read.value->empty()) {
        if (auto refused = batch_fault(state)) {
            if (!*refused) return std::nullopt;
            return json_dump(**refused);
        }
        std::vector<std::optional<Json>> replies;
        for (const auto& element : *read.value) replies.push_back(mcp_handle_request(state, element));
        return batch_text(replies);
    }
    // The empty batch is one invalid request, answered once.
    auto reply = mcp_handle_request(state, *read.value);
    if (!reply) return std::nullopt;
    return json_dump(*reply);
}

Status mcp_serve_stream(McpServerState& state, std::istream& in,
                        const std::function<Status(std::string_view)>& write) {
    StreamSession session(state, write);
    std::thread reader([&] { session.read_all(in); });
    session.run_calls();
    reader.join();
    return session.outcome();
}

Status mcp_serve(const std::filesystem::path& folder, bool read_only) {
    TK_ASSIGN(auto project, project_folder_open(folder));
    // A client that closes the pipe early must end the run with a failure,
    // not kill the process in the middle of a tool's write.
    std::signal(SIGPIPE, SIG_IGN);
    TK_ASSIGN(McpToolHost host, mcp_tool_host(project, read_only));
    McpServerState state{std::move(host), read_only};
    const std::string banner =
        fmt::format("Tanakora MCP: {} ({})\n", project_title_get(project), read_only ? "baca saja" : "baca & tulis");
    std::fwrite(banner.data(), 1, banner.size(), stderr);
    if (const std::string elsewhere = project_presence_text(project.presence); !elsewhere.empty())
        std::fprintf(stderr, "Peringatan: %s\n", elsewhere.c_str());
    std::fflush(stderr);
    std::ios::sync_with_stdio(false);
    return mcp_serve_stream(state, std::cin, [](std::string_view text) -> Status {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return fail("Gagal menulis ke keluaran standar");
        return {};
    });
}

}  // namespace tk
