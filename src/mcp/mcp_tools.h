// The assistant's tool catalogue and executor seen as the MCP server's tools.
#pragma once

#include "db/project_folder.h"
#include "mcp/mcp_server.h"

namespace tk {

// Tools run against `project`, which must outlive the host.
McpToolHost mcp_tool_host(OpenProject& project, bool read_only);

}  // namespace tk
