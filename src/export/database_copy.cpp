#include "export/database_copy.h"

#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tk {

namespace {

constexpr const char* kCleanSql =
    "DELETE FROM taxon WHERE deleted_at IS NOT NULL;"
    "DELETE FROM content_history;"
    "DELETE FROM deleted_topic;"
    "DELETE FROM change_log;"
    "DELETE FROM ws_cache;"
    "VACUUM;";

std::filesystem::path resolved(const std::filesystem::path& p) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    if (ec) return p;
    auto canon = std::filesystem::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : canon;
}

bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    auto f = file.begin();
    for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
        if (it->empty() && std::next(it) == folder.end()) break;  // trailing separator
        if (f == file.end() || *f != *it) return false;
    }
    return f != file.end();
}

// Deleting the destination first (as the copy must, since the engine will
// not write over a file) would otherwise delete the live database or a file
// the project needs.
Status refuse_project_file(OpenProject& project, const std::filesystem::path& dest) {
    const auto target = resolved(dest);
    const auto folder = resolved(project.path);
    const auto db = folder / kDatabaseFileName;
    bool own = inside(target, folder);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path companion = db;
        companion += suffix;
        std::error_code ec;
        if (target == companion || std::filesystem::equivalent(dest, companion, ec)) own = true;
    }
    if (own) return fail(fmt::format("Tujuan salinan tidak boleh berkas di dalam folder proyek yang terbuka: {}",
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
