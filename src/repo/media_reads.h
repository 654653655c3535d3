// Reads of the media library: one record, the filtered page of the media
// screen, where an item is used, the taxa shown as folders beside the
// library, categories, and the (id, stored path) lists that file checks and
// preview remakes walk through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"
#include "repo/records.h"

namespace tk {

// One place where an item is linked.
struct MediaUse {
    int64_t link_id = 0;
    std::optional<int64_t> taxon_id;
    std::optional<std::string> taxon_name;
    std::optional<std::string> topic_title;
    std::optional<std::string> term;
};
// The JSON keys and, in the same order, the usage statement's columns.
constexpr auto record_fields(std::type_identity<MediaUse>) {
    using U = MediaUse;
    return std::make_tuple(field("linkId", &U::link_id), field("taxonId", &U::taxon_id),
                           field("taxonName", &U::taxon_name), field("topicTitle", &U::topic_title),
                           field("term", &U::term));
}
OrderedJson media_usage_to_json(const MediaUse& u);

// A taxon beside the library with the number of distinct items linked to it
// at any level.
struct TaxonFolder {
    int64_t id = 0;
    std::string name;
    std::string rank;
    int64_t count = 0;
};
// The JSON keys and, in the same order, the folders statement's columns.
constexpr auto record_fields(std::type_identity<TaxonFolder>) {
    using F = TaxonFolder;
    return std::make_tuple(field("id", &F::id), field("name", &F::name), field("rank", &F::rank),
                           field("count", &F::count));
}
OrderedJson taxon_folder_to_json(const TaxonFolder& f);

struct IdText {
    int64_t id = 0;
    std::string text;
};

// Fails with "Media {} tidak ditemukan" when no row has the id.
Result<Media> media_row_load(db::Connection& conn, int64_t id);
// The first item whose content has this digest.
Result<std::optional<int64_t>> media_find_by_hash(db::Connection& conn, std::string_view sha256);

struct MediaPage {
    std::vector<Media> items;
    int64_t total = 0;
};
// Newest first. `filter`: "image" | "video" | "audio" | "document" |
// "unused" | "nolicense" | "taxon:<id>"; anything else filters nothing.
// `limit` is raised to at least 1, `offset` to at least 0.
Result<MediaPage> media_query_page(db::Connection& conn, std::optional<int64_t> category_id, std::string_view text,
                                   std::string_view filter, int64_t offset, int64_t limit);

// Every link of the item, trashed taxa included, by link id.
Result<std::vector<MediaUse>> media_usage_list(db::Connection& conn, int64_t media_id);

// Live taxa whose name contains `text` (trimmed; empty = all), by name, at most 400.
Result<std::vector<TaxonFolder>> media_taxon_folders_load(db::Connection& conn, std::string_view text);

// Every item's (id, stored path), in table order.
Result<std::vector<IdText>> media_stored_paths(db::Connection& conn);
// An item that can have a preview, with the name the user knows it by: the
// file they imported, else the stored file's own name.
struct PreviewItem {
    int64_t id = 0;
    std::string stored_path;
    std::string shown_name;
};
// The items that can have a preview (all kinds but "other"), in table order.
Result<std::vector<PreviewItem>> media_preview_items(db::Connection& conn);

// Categories with their item counts, by sort order, then name.
Result<std::vector<NamedCount>> media_categories_load(db::Connection& conn);

// Reads rows of (integer, text) from columns 0 and 1, in row order.
Result<std::vector<IdText>> rows_id_text_next(db::Stmt& st);

}  // namespace tk
