/*
 * Starts exports as jobs and warms the PDF typesetter with the open project's cache folder.
 */
#include "commands/export_commands.h"

#include "export/common/export_options.h"
#include "export/export_dispatch.h"
#include "export/pdf_export.h"
#include "jobs/job.h"

namespace tk {

CommandResult cmd_export_run(AppState& st, const Args& a) {
    TK_ASSIGN(ExportOptions options, a.record<ExportOptions>("options"));
    // Must come before the next statement, which moves `options` into the job body so that the
    // body owns its values.
    std::string label = export_job_label(options.format);
    return job_start(st, std::move(label), [options = std::move(options)](OpenProject& p, JobCtx& ctx) {
        return export_execute(p, options, ctx);
    });
}

CommandResult cmd_export_warm(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        (void)typst_engine_warm(p.path / "cache");
        return OrderedJson(nullptr);
    });
}

}  // namespace tk
