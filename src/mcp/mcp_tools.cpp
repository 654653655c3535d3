#include "mcp/mcp_tools.h"

#include "db/settings.h"

namespace tk {

McpToolHost mcp_tool_host(OpenProject& project) {
    McpToolHost host;
    host.list = [] { return std::vector<McpTool>{}; };
    host.call = [](const std::string&, const Json&) -> Result<std::string> { return fail("Tool belum tersedia"); };
    host.project_title = [&project] { return project_title_get(project); };
    return host;
}

}  // namespace tk
