#include "db/project_folder.h"

#include <sqlite3.h>

#include <system_error>

#include <fmt/format.h>

#include "db/backup.h"
#include "db/schema.h"

namespace tk {

namespace {

// One statement per line; journal_mode is stored in the file itself, the rest
// hold for the connection.
constexpr const char* kPragmaBatch =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA temp_store = MEMORY;\n"
    "PRAGMA cache_size = -32000;\n"
    "PRAGMA mmap_size = 67108864;";

// Set when opening, never by a pragma: that would put the engine's own
// wait back in place of the one that tells this process's writers apart.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

Result<db::Connection> db_open(const std::filesystem::path& file) {
    // Project folders are chosen by people, and a folder called "file:..."
    // must stay a folder name rather than become a URI whose query can change
    // how the database is opened. The engine may be built to read every
    // "file:" name as a URI, so such a relative path is anchored with "./".
    // NOMUTEX: each connection is used by one thread at a time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    std::string name = file.string();
    if (name.starts_with("file:")) name = "./" + name;
    auto conn = db::Connection::open(name, flags, kBusyTimeoutMs);
    if (!conn) return fail(std::move(conn).error().wrap(fmt::format("Gagal membuka {}", file.string())));
    TK_TRY(conn->exec(kPragmaBatch));
    return std::move(*conn);
}

Result<OpenProject> project_folder_open(const std::filesystem::path& folder) {
    std::error_code ec;
    auto db_file = folder / kDatabaseFileName;
    if (!std::filesystem::exists(std::filesystem::symlink_status(db_file, ec)))
        return fail("Bukan proyek Tanakora yang valid (data.sqlite tidak ditemukan)");
    // An empty data.sqlite beside backups of ours is a lost database, not a
    // new project: opening it would make it a new empty one whose backups
    // soon rotate the good ones away.
    if (std::filesystem::is_regular_file(db_file, ec) && std::filesystem::file_size(db_file, ec) == 0 && !ec) {
        if (auto good = backup_newest_good(folder))
            return fail(fmt::format("data.sqlite kosong (0 byte) padahal folder backup berisi cadangan; proyek tidak "
                                    "dibuka agar cadangan tetap utuh. Pulihkan dari cadangan baik terbaru: {}",
                                    good->string()));
    }
    for (const char* sub : kProjectSubfolders) {
        std::filesystem::create_directories(folder / sub, ec);  // a failure here does not stop the open
    }
    TK_ASSIGN(auto conn, db_open(db_file));
    TK_TRY(db_migrate(conn));
    return OpenProject{folder, std::move(conn), ProjectPresence::announce(folder)};
}

}  // namespace tk
