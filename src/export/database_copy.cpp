#include "export/database_copy.h"

#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>

#include "export/export_dest.h"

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

}  // namespace

Result<OrderedJson> sqlite_export_write(OpenProject& project, const std::filesystem::path& dest) {
    TK_TRY(refuse_project_file(project, dest));
    std::filesystem::path part = dest;
    part += fmt::format(".tanakora-{}.part", ::getpid());
    std::error_code ec;
    std::filesystem::remove(part, ec);
    auto cleanup = [&] {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
    };
    {
        TK_ASSIGN(auto st, project.connection.prepare("VACUUM INTO ?1"));
        st.bind(1, part.string());
        if (auto r = st.run(); !r) {
            cleanup();
            return fail(std::move(r).error());
        }
    }
    {
        auto copy = db::Connection::open(part.string(), SQLITE_OPEN_READWRITE, 5000);
        if (!copy) {
            cleanup();
            return fail(std::move(copy).error());
        }
        auto cleaned = copy->exec("PRAGMA foreign_keys = ON;");
        if (cleaned) cleaned = copy->exec(kCleanSql);
        if (!cleaned) {
            cleanup();
            return fail(std::move(cleaned).error());
        }
    }
    std::filesystem::rename(part, dest, ec);
    if (ec) {
        cleanup();
        return fail(ec.message());
    }
    OrderedJson j = OrderedJson::object();
    j["path"] = dest.string();
    return j;
}

}  // namespace tk
