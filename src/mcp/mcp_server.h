// The MCP server: an outside AI client starts `tanakora mcp <project>` and
// speaks JSON-RPC 2.0 over our standard input and output, one message (or
// batch) per line. It offers the assistant's own tools on that one project.
// The server is stateless between messages: no handshake is required and
// nothing is remembered but the tools and the read-only flag.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// What the server needs to know of one tool.
struct McpTool {
    std::string name;
    std::string title;
    std::string description;
    Json input_schema;
    // Kind baca: reads only; periksa: asks a service online; tulis: writes.
    enum class Kind { baca, periksa, tulis } kind = Kind::baca;
};

// The tools and the project behind them. A function table rather than the
// catalogue itself, so the protocol can be exercised with any tool set.
struct McpToolHost {
    // In catalogue order.
    std::function<std::vector<McpTool>()> list;
    // The tool's output text, or its failure. A long tool stops at its next
    // row or request once `cancel` is set (the client cancelled the call).
    std::function<Result<std::string>(const std::string& name, const Json& arguments,
                                      const std::shared_ptr<std::atomic<bool>>& cancel)>
        call;
    // Read anew at each `initialize`: another process may rename the project.
    std::function<std::string()> project_title;
};

struct McpServerState {
    McpToolHost tools;
    bool read_only = false;
    // The version the last `initialize` settled on; empty before any. From
    // 2025-06-18 on the protocol has no batches.
    std::string protocol = {};
};

inline constexpr const char* kMcpDefaultProtocol = "2025-11-25";

// The reply to one message, or none for a notification or an answer sent
// back to us. Never fails: every fault is an error reply; a value that is
// no JSON-RPC 2.0 request is answered as an invalid request.
// A tool call gets `cancel` as its flag (a flag of its own when none).
std::optional<Json> mcp_handle_request(McpServerState& state, const Json& request,
                                       std::shared_ptr<std::atomic<bool>> cancel = nullptr);

// The reply line for one input line (without its line feed), or none when
// nothing is to be written: an empty line, or only notifications. A line
// that is no UTF-8 is a parse error like any other unreadable line.
std::optional<std::string> mcp_handle_line(McpServerState& state, std::string_view line);

// Reads `in` line by line on a thread of its own and writes each reply line
// through `write` (which fails when the output is gone). Tool calls run one
// at a time, in order, on the calling thread; everything else, a ping or a
// cancellation above all, is answered while a tool runs. A call cancelled
// by `notifications/cancelled` is stopped through its cancel flag (or never
// started) and gets no reply. Ends with success at the end of input, once
// the calls read have run, and with a failure when reading or writing
// fails.
Status mcp_serve_stream(McpServerState& state, std::istream& in,
                        const std::function<Status(std::string_view)>& write);

// Opens the project, writes the banner to standard error and serves standard
// input until it ends.
Status mcp_serve(const std::filesystem::path& project, bool read_only);

}  // namespace tk
