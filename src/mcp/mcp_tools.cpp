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

McpToolHost mcp_tool_host(OpenProject& project) {
    McpToolHost host;
    host.list = [] {
        std::vector<McpTool> tools;
        for (auto& def : ai_tool_catalogue())
            tools.push_back({def.name, def.label, def.description, def.schema, mcp_kind(def.kind)});
        return tools;
    };
    // The server offers only what its mode allows; the executor's own
    // read-only switch is not needed on top, the name was already checked.
    host.call = [&project](const std::string& name, const Json& arguments) {
        return ai_tool_execute(project, name, arguments);
    };
    host.project_title = [&project] { return project_title_get(project); };
    return host;
}

}  // namespace tk
