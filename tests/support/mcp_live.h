// An MCP server run on a thread of the test over a real pipe: the test
// writes input lines while the server reads them and waits for the reply
// it needs, so a reply can be awaited while a tool is still held.
#pragma once

#include <ext/stdio_filebuf.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "mcp/mcp_server.h"

namespace tk::testing {

class McpLiveSession {
public:
    explicit McpLiveSession(McpServerState& state);
    ~McpLiveSession();
    McpLiveSession(const McpLiveSession&) = delete;
    McpLiveSession& operator=(const McpLiveSession&) = delete;

    // One message, as one line.
    void send(const std::string& line);
    // The reply with this id once it is written; null after a minute (hung).
    Json wait_reply(const Json& id);
    // Waits until `n` replies have been written; false after a minute.
    bool wait_replies(size_t n);
    // Ends the input and waits for the server to finish what it read.
    Status finish();
    std::vector<Json> replies();

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf_;
    std::unique_ptr<std::istream> in_;
    std::thread server_;
    Status outcome_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Json> replies_;
};

}  // namespace tk::testing
