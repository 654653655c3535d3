#include "commands/import_commands.h"

#include "db/backup.h"
#include "import/import_preview.h"
#include "import/table_import.h"
#include "jobs/job.h"
#include "lib/prefs.h"

namespace tk {

CommandResult cmd_import_preview(AppState& st, const Args& a) {
    TK_ASSIGN(std::string path, a.req_string("path"));
    TK_ASSIGN(std::string sheet, a.req_string("sheet"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(ImportPreview preview, import_mapping_suggest(p.connection, path, sheet));
        return to_json(preview);
    });
}

CommandResult cmd_import_run(AppState& st, const Args& a) {
    TK_ASSIGN(ImportSpec spec, a.req<ImportSpec>("spec"));
    // The backup is what is left to go back to should the import do the
    // wrong thing; one that cannot be made does not stop the import.
    TK_TRY(with_project(st, [&](OpenProject& p) -> Status {
        (void)backup_make(p, prefs_backup_keep(prefs_load()));
        return {};
    }));
    return job_start(st, "Impor tabel", [spec = std::move(spec)](OpenProject& p, JobCtx& ctx) {
        return table_import_run(p.connection, spec, ctx);
    });
}

}  // namespace tk
