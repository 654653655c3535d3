/*
 * Removes media items together with their files, lists items whose file is gone, resolves an
 * item's path, and checks the fields of a bulk edit. Removal deletes rows inside a transaction
 * while collecting the files nobody else uses, and touches the disk only afterwards. Each stored
 * path passes through media_file_resolve before it is used as a file. The bulk decoder only
 * translates: it looks each key up in a fixed table, converts the value by the column's kind and
 * writes nothing.
 */
#include "media/media_library.h"

#include <cmath>
#include <limits>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "db/change_log.h"
#include "lib/id_list.h"
#include "lib/unicode.h"
#include "media/media_paths.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

// Decides which JSON types a column takes. Only the two nullable kinds accept null; text and flag
// refuse it.
enum class BulkKind { text, nullable_id, nullable_real, flag };

struct BulkColumn {
    std::string_view column;
    BulkKind kind;
};

// The column names handed on come from this table, never from the request's own text. A new bulk
// field needs a row here.
const std::map<std::string, BulkColumn, std::less<>>& bulk_columns() {
    static const std::map<std::string, BulkColumn, std::less<>> table = {
        {"caption", {"caption", BulkKind::text}},
        {"creator", {"creator", BulkKind::text}},
        {"license", {"license", BulkKind::text}},
        {"rightsHolder", {"rights_holder", BulkKind::text}},
        {"sourceUrl", {"source_url", BulkKind::text}},
        {"takenAt", {"taken_at", BulkKind::text}},
        {"notes", {"notes", BulkKind::text}},
        {"watermark", {"watermark", BulkKind::text}},
        {"categoryId", {"category_id", BulkKind::nullable_id}},
        {"latitude", {"latitude", BulkKind::nullable_real}},
        {"longitude", {"longitude", BulkKind::nullable_real}},
        {"needsReview", {"needs_review", BulkKind::flag}},
        {"excluded", {"excluded", BulkKind::flag}},
    };
    return table;
}

// An empty optional means the value is refused. A MediaBulkValue holding nullptr is a valid
// answer: it stands for null in the column.
std::optional<MediaBulkValue> bulk_value(BulkKind kind, const Json& v) {
    switch (kind) {
        case BulkKind::text:
            if (!v.is_string()) return std::nullopt;
            // Blank text is accepted and becomes an empty string, not null.
            return MediaBulkValue(utf8_trim(v.get<std::string>()));
        case BulkKind::flag:
            if (!v.is_boolean()) return std::nullopt;
            return MediaBulkValue(int64_t(v.get<bool>() ? 1 : 0));
        case BulkKind::nullable_real:
            if (v.is_null()) return MediaBulkValue(nullptr);
            if (!v.is_number()) return std::nullopt;
            return MediaBulkValue(v.get<double>());
        case BulkKind::nullable_id:
            if (v.is_null()) return MediaBulkValue(nullptr);
            // Tested before is_number_integer, which also holds for unsigned numbers and would let
            // a large one wrap to a negative id. 9223372036854775808 is one above the int64
            // maximum and becomes 0.
            if (v.is_number_unsigned()) {
                uint64_t u = v.get<uint64_t>();
                return MediaBulkValue(u <= uint64_t(std::numeric_limits<int64_t>::max()) ? int64_t(u) : int64_t{0});
            }
            if (v.is_number_integer()) return MediaBulkValue(v.get<int64_t>());
            // Fractions are stored as 0, which no category has.
            if (v.is_number()) return MediaBulkValue(int64_t{0});
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<std::vector<MediaBulkAssignment>> media_bulk_fields_decode(const Json& fields) {
    std::vector<std::string> keys;
    for (auto it = fields.begin(); it != fields.end(); ++it) keys.push_back(it.key());
    // With several bad keys, the first in byte order is the one reported, whatever order the
    // request had.
    std::sort(keys.begin(), keys.end());
    std::vector<MediaBulkAssignment> out;
    for (const auto& key : keys) {
        auto col = bulk_columns().find(key);
        if (col == bulk_columns().end()) return fail(fmt::format("Kolom media tidak dikenal: {}", key));
        auto value = bulk_value(col->second.kind, fields[key]);
        if (!value) return fail(fmt::format("Nilai tidak valid untuk {}", key));
        out.push_back({col->second.column, std::move(*value)});
    }
    return out;
}

Result<int64_t> media_remove(OpenProject& project, const std::vector<int64_t>& ids) {
    db::Connection& conn = project.connection;
    // Rows first, in one transaction; files only once it is committed, so a
    // failed call never leaves rows whose files are already gone.
    struct Removed {
        int64_t id;
        std::optional<fs::path> file;
    };
    std::vector<Removed> removed;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        // Starts the list afresh, so that running this body again would not count items twice.
        removed.clear();
        for (int64_t id : ids_distinct(ids)) {
            TK_ASSIGN(auto path, media_row_delete(conn, id));
            // An id without a row is neither counted nor an error: {3, 3, 9} with no row 9 answers
            // 1.
            if (!path) continue;
            // Counted after the row is deleted, so the item does not count itself. When two
            // removed items share a file, the first still sees one user and the second sees none,
            // so the file is queued once.
            TK_ASSIGN(int64_t users, media_path_users(conn, *path));
            Removed r{id, std::nullopt};
            // A stored path that leaves the media folder is never followed.
            if (users == 0) r.file = media_file_resolve(project.path, *path);
            removed.push_back(std::move(r));
        }
        // Part of the same transaction, so a failed log entry fails the removal too. It is also
        // written when nothing was removed.
        return change_log_add(conn, log_action::kDelete, log_entity::kMedia, std::nullopt,
                              fmt::format("{} media dihapus", removed.size()));
    }));
    if (conn.in_transaction()) {
        // Inside a caller's transaction the rows may still be rolled back:
        // the files stay, which costs only disk space.
        return static_cast<int64_t>(removed.size());
    }
    for (const auto& r : removed) {
        std::error_code ec;
        // symlink_status does not follow a link, so a link to a folder is removed as a link. A
        // real folder is skipped, because fs::remove would delete an empty one. Errors are
        // ignored: the rows are already gone, and the answer counts rows, not files.
        if (r.file && !fs::is_directory(fs::symlink_status(*r.file, ec))) fs::remove(*r.file, ec);
        // Previews are named by item id, so they go even when the stored file stays for another
        // row.
        fs::remove(thumb_path(project.path, r.id), ec);
        fs::remove(custom_thumb_path(project.path, r.id), ec);
        fs::remove(spectro_path(project.path, r.id), ec);
    }
    return static_cast<int64_t>(removed.size());
}

Result<std::vector<IdText>> media_missing_list(OpenProject& project) {
    TK_ASSIGN(auto rows, media_stored_paths(project.connection));
    std::vector<IdText> out;
    for (auto& r : rows) {
        auto file = media_file_resolve(project.path, r.text);
        std::error_code ec;
        // fs::status follows links, so a dangling link counts as missing, as does a file whose
        // status cannot be read.
        if (!file || !fs::exists(fs::status(*file, ec)) || ec) out.push_back(std::move(r));
    }
    return out;
}

Result<fs::path> media_abs_path_of(OpenProject& project, int64_t id) {
    TK_ASSIGN(Media m, media_row_load(project.connection, id));
    auto file = media_file_resolve(project.path, m.file_path);
    if (!file) return fail(fmt::format("Lokasi berkas media tidak valid: {}", m.file_path));
    return *file;
}

}  // namespace tk
