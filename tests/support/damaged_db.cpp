/*
 * Fills the cache table, picks one of its leaf pages through dbstat, and overwrites that page in
 * the file after the connection has closed.
 */
#include "support/damaged_db.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "db/project_folder.h"

namespace tk::testing {

void damage_project_database(const std::filesystem::path& folder) {
    const auto file = folder / kDatabaseFileName;
    int64_t page = 0, page_size = 0;
    {
        auto conn = db_open(file);
        if (!conn) throw std::runtime_error(conn.error().text());
        // The rows, 400 of 500 characters each, give the table more than the eleven leaf pages
        // that OFFSET 10 needs.
        auto filled = conn->exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO ws_cache(key, body) SELECT 'k' || i, printf('%.500c', 'x') FROM n");
        if (!filled) throw std::runtime_error(filled.error().text());
        page_size = conn->query_int("PRAGMA page_size").value().value();
        page = conn->query_int("SELECT pageno FROM dbstat WHERE name = 'ws_cache' AND pagetype = 'leaf' "
                               "ORDER BY pageno LIMIT 1 OFFSET 10")
                   .value()
                   .value();
        // Moves the logged pages into the main file; a page left in the log could otherwise hide
        // the damage.
        if (!conn->exec("PRAGMA wal_checkpoint(TRUNCATE)")) throw std::runtime_error("checkpoint");
    }
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Pages count from 1: with 4096-byte pages, page 12 starts at 11 * 4096 = 45056.
    f.seekp((page - 1) * page_size);
    const std::string junk(static_cast<size_t>(page_size), '\x07');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

}  // namespace tk::testing
