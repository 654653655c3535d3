// The assistant's tool catalogue and executor seen as the MCP server's tools.
#pragma once

#include "db/project_folder.h"
#include "mcp/mcp_server.h"

namespace tk {

// Tools run against `project`, which must outlive the host. The project's
// title is read through a connection of the host's own: it is asked for
// while a tool holds the project's connection on another thread.
Result<McpToolHost> mcp_tool_host(OpenProject& project, bool read_only);

}  // namespace tk
