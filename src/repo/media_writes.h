// Writes of the media library's rows: the row an import makes, the edit of
// one item's descriptive fields, categories, bulk edits and the removal of
// rows. Files on disk are the media feature code's business, not this one's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// The columns an import writes; every other column keeps its default.
struct MediaNewRow {
    std::optional<int64_t> category_id;
    std::string file_path;
    std::string original_name;
    std::string media_type;
    std::string mime;
    std::string sha256;
    int64_t size_bytes = 0;
    int64_t width = 0;
    int64_t height = 0;
    std::string creator;
    std::string rights_holder;
    std::string taken_at;
    std::optional<double> latitude;
    std::optional<double> longitude;
};
// Answers the new row's id.
Result<int64_t> media_row_insert(db::Connection& conn, const MediaNewRow& row);

// Writes the 13 descriptive columns of `m` (texts untrimmed); an id without a
// row changes nothing.
Status media_row_update(db::Connection& conn, const Media& m);

// Id 0 creates, any other id renames (answering that id whether or not it
// named a row). The name is trimmed; empty fails "Nama kategori wajib diisi".
Result<int64_t> media_category_store(db::Connection& conn, int64_t id, std::string_view name);
// The id of the category with exactly this name, made when there is none.
Result<int64_t> media_category_ensure(db::Connection& conn, std::string_view name);
// Its items are left without a category.
Status media_category_delete(db::Connection& conn, int64_t id);
// In one transaction (or the caller's); an unknown category or media id
// fails, naming it, and nothing is changed.
Status media_set_category(db::Connection& conn, const std::vector<int64_t>& ids, std::optional<int64_t> category_id);

// One "column = value" of a bulk edit. Column names come from the caller's
// fixed table, never from outside input.
using MediaBulkValue = std::variant<std::nullptr_t, int64_t, double, std::string>;
struct MediaBulkAssignment {
    std::string_view column;
    MediaBulkValue value;
};
// Applies the assignments to every id in one transaction (or the caller's)
// and logs one entry "{} media"; answers the number of rows changed.
Result<int64_t> media_update_bulk_rows(db::Connection& conn, const std::vector<int64_t>& ids,
                                       const std::vector<MediaBulkAssignment>& assignments);

// Deletes one row (its links go with it) and answers its stored path, or
// none when no row had the id.
Result<std::optional<std::string>> media_row_delete(db::Connection& conn, int64_t id);
// How many rows still store their file at `file_path`.
Result<int64_t> media_path_users(db::Connection& conn, std::string_view file_path);

}  // namespace tk
