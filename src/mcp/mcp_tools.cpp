#include "mcp/mcp_tools.h"

#include "ai/tools/tools.h"
#include "db/settings.h"

namespace tk {

namespace {

McpTool::Kind mcp_kind(ToolKind kind) {
    switch (kind) {
        case ToolKind::baca: return McpTool::Kind::baca;
        case ToolKind::periksa: return McpTool::Kind::periksa;
        case ToolKind::tulis: return McpTool::Kind::tulis;
    }
    return McpTool::Kind::tulis;
}

}  // namespace

McpToolHost mcp_tool_host(OpenProject& project, bool read_only) {
    McpToolHost host;
    host.list = [] {
        std::vector<McpTool> tools;
        for (auto& def : ai_tool_catalogue())
            tools.push_back({def.name, def.label, def.description, def.schema, mcp_kind(def.kind)});
        return tools;
    };
    // The server already refuses what its mode hides; the executor checks
    // the mode again so that no path around that check can write.
    host.call = [&project, read_only](const std::string& name, const Json& arguments) {
        return ai_tool_execute(project, name, arguments, ToolExecOptions{read_only});
    };
    host.project_title = [&project] { return project_title_get(project); };
    return host;
}

}  // namespace tk
