#include "export/database_copy.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "export/export_dest.h"
#include "lib/atomic_write.h"

namespace tk {

namespace {

constexpr const char* kCleanSql =
    "DELETE FROM taxon WHERE deleted_at IS NOT NULL;"
    "DELETE FROM content_history;"
    "DELETE FROM deleted_topic;"
    "DELETE FROM change_log;"
    "DELETE FROM ws_cache;"
    "VACUUM;";

// Deleting the destination first (as the copy must, since the engine will
// not write over a file) would otherwise delete the live database or a file
// the project needs.
Status refuse_project_file(OpenProject& project, const std::filesystem::path& dest) {
    if (export_dest_in_project(project, dest) || export_dest_is_project_database(project, dest))
        return fail(fmt::format("Tujuan salinan tidak boleh berkas di dalam folder proyek yang terbuka: {}",
                                dest.string()));
    return {};
}

// The engine says "database or disk is full" in English; the user reads
// which destination did not fit.
Error engine_failure(db::Connection& conn, const std::filesystem::path& dest, const Error& error) {
    if ((sqlite3_extended_errcode(conn.handle()) & 0xff) == SQLITE_FULL) return disk_full_error(dest, error.text());
    return error;
}

}  // namespace

Result<OrderedJson> sqlite_export_write(OpenProject& project, const std::filesystem::path& dest) {
    TK_TRY(refuse_project_file(project, dest));
    // The engine writes into an empty file of our naming beside `dest`; it
    // becomes `dest` only once it is cleaned, so a failed or killed copy
    // never stands where a good one stood.
    TK_ASSIGN(auto part, ReplacingFile::create(dest));
    TK_TRY(part.close_descriptor());
    {
        TK_ASSIGN(auto st, project.connection.prepare("VACUUM INTO ?1"));
        st.bind(1, part.temp_path().string());
        if (auto r = st.run(); !r) return fail(engine_failure(project.connection, dest, r.error()));
    }
    {
        TK_ASSIGN(auto copy, db::Connection::open(part.temp_path().string(), SQLITE_OPEN_READWRITE, 5000));
        auto cleaned = copy.exec("PRAGMA foreign_keys = ON;");
        if (cleaned) cleaned = copy.exec(kCleanSql);
        if (!cleaned) return fail(engine_failure(copy, dest, cleaned.error()));
    }
    // A copy is often kept as the only other one, so it goes to the disk
    // before it takes the destination's name.
    TK_TRY(part.commit(true));
    OrderedJson j = OrderedJson::object();
    j["path"] = dest.string();
    return j;
}

}  // namespace tk
