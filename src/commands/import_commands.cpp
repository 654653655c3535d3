#include "commands/import_commands.h"

#include "db/backup.h"
#include "import/dwca_import.h"
#include "import/import_preview.h"
#include "import/table_import.h"
#include "import/xml_project_import.h"
#include "jobs/job.h"
#include "lib/prefs.h"

namespace tk {

CommandResult cmd_import_preview(AppState& st, const Args& a) {
    TK_ASSIGN(std::string path, a.req_string("path"));
    TK_ASSIGN(std::string sheet, a.req_string("sheet"));
    // The screen asks again with the mapping the user made, for the counts
    // of what that mapping will do to the names.
    TK_ASSIGN(auto mapping, a.opt<std::vector<std::string>>("mapping"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(ImportPreview preview,
                  import_mapping_suggest(p.connection, path, sheet, mapping.value_or(std::vector<std::string>{})));
        return to_json(preview);
    });
}

namespace {

// The backup is what is left to go back to should the import do the wrong
// thing; one that cannot be made does not stop the import.
Status import_backup(AppState& st) {
    return with_project(st, [&](OpenProject& p) -> Status {
        (void)backup_ensure(p, prefs_backup_keep(prefs_load()));
        return {};
    });
}

}  // namespace

CommandResult cmd_import_dwca(AppState& st, const Args& a) {
    TK_ASSIGN(std::filesystem::path path, a.req_path("path"));
    TK_TRY(import_backup(st));
    return job_start(st, "Impor Darwin Core Archive", [path = path.string()](OpenProject& p, JobCtx& ctx) {
        return dwca_import_run(p.connection, path, ctx);
    });
}

CommandResult cmd_import_xml(AppState& st, const Args& a) {
    TK_ASSIGN(std::filesystem::path path, a.req_path("path"));
    TK_TRY(import_backup(st));
    return job_start(st, "Impor XML", [path](OpenProject& p, JobCtx& ctx) { return xml_import_run(p, path, ctx); });
}

CommandResult cmd_import_run(AppState& st, const Args& a) {
    TK_ASSIGN(ImportSpec spec, a.req<ImportSpec>("spec"));
    TK_TRY(import_backup(st));
    return job_start(st, "Impor tabel", [spec = std::move(spec)](OpenProject& p, JobCtx& ctx) {
        return table_import_run(p.connection, spec, ctx);
    });
}

}  // namespace tk
