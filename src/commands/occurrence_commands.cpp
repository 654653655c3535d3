#include "commands/occurrence_commands.h"

#include "db/backup.h"
#include "lib/prefs.h"
#include "occurrences/occ_import.h"
#include "repo/occurrence_writes.h"
#include "repo/records.h"

namespace tk {

namespace {

constexpr const char* kImportLabel = "Impor okurensi";
constexpr const char* kBackupFailed = "Cadangan sebelum impor tidak dapat dibuat, impor tidak dijalankan";

}  // namespace

CommandResult cmd_occurrence_save(AppState& st, const Args& a) {
    TK_ASSIGN(Occurrence o, a.record<Occurrence>("o"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t id, occurrence_upsert(p.connection, o));
        return OrderedJson(id);
    });
}

CommandResult cmd_occurrence_delete(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(occurrence_delete(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_occurrence_delete_many(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, occurrence_delete_many(p.connection, ids));
        return OrderedJson(n);
    });
}

CommandResult cmd_occ_import_preview(AppState&, const Args& a) {
    TK_ASSIGN(std::string path, a.req_string("path"));
    TK_ASSIGN(std::string sheet, a.req_string("sheet"));
    TK_ASSIGN(SheetPreview preview, occ_columns_suggest(path, sheet));
    return to_json(preview);
}

CommandResult cmd_occ_import_run(AppState& st, const Args& a) {
    TK_ASSIGN(OccImportSpec spec, a.record<OccImportSpec>("spec"));
    // The import promises a backup to go back to: without one it does not
    // start, rather than change thousands of rows with no way back.
    TK_TRY(with_project(st, [&](OpenProject& p) -> Status {
        auto made = backup_make(p, prefs_backup_keep(prefs_load()));
        if (!made) return fail(made.error().wrap(kBackupFailed));
        return {};
    }));
    return job_start(st, kImportLabel, [spec = std::move(spec)](OpenProject& p, JobCtx& ctx) -> Result<OrderedJson> {
        TK_ASSIGN(OccImportResult r, occ_file_import(p.connection, spec, ctx));
        return to_json(r);
    });
}

}  // namespace tk
