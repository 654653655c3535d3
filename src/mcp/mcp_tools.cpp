#include "mcp/mcp_tools.h"

#include <exception>

#include "ai/tools/tools.h"
#include "db/settings.h"
#include "services/http_cancel.h"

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

Result<McpToolHost> mcp_tool_host(OpenProject& project, bool read_only) {
    TK_ASSIGN(db::Connection titles, db_open(project.path / kDatabaseFileName));
    auto title_reader = std::make_shared<OpenProject>(OpenProject{project.path, std::move(titles)});
    McpToolHost host;
    host.list = [] {
        std::vector<McpTool> tools;
        for (auto& def : ai_tool_catalogue())
            tools.push_back({def.name, def.label, def.description, def.schema, mcp_kind(def.kind)});
        return tools;
    };
    // The server already refuses what its mode hides; the executor checks
    // the mode again so that no path around that check can write. The
    // jobs a long tool starts share the call's flag, so the client's
    // cancellation stops them at their next row or request; no one else
    // sees them.
    host.call = [&project, read_only](const std::string& name, const Json& arguments,
                                      const std::shared_ptr<std::atomic<bool>>& cancel) {
        // Tools that ask the services on this thread stop with the call too.
        HttpCancelScope requests(cancel);
        ToolJobScope jobs([cancel](std::string_view label) {
            JobCtx job = job_ctx_new(std::string(label), 0, std::make_shared<SilentJobSink>());
            job.cancel = cancel;
            return job;
        });
        // A fault deep in a feature ends this call, not the session: the
        // client gets it as the tool's failure and may go on.
        try {
            return ai_tool_execute(project, name, arguments, ToolExecOptions{read_only});
        } catch (const std::exception& e) {
            return Result<std::string>(fail(Error("Galat internal pada tool " + name).caused_by(e.what())));
        } catch (...) {
            return Result<std::string>(fail(Error("Galat internal pada tool " + name)));
        }
    };
    host.project_title = [title_reader] { return project_title_get(*title_reader); };
    return host;
}

}  // namespace tk
