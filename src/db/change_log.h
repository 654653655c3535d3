// The project's journal of user-visible edits, and the full-text search row
// of one taxon, shared by every writer of the project database.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// Actions written to change_log.action.
namespace log_action {
inline constexpr const char* kAdd = "tambah";
inline constexpr const char* kEdit = "ubah";
inline constexpr const char* kNameCheck = "cek nama";
inline constexpr const char* kRestoreName = "pulihkan nama";
inline constexpr const char* kDelete = "hapus";
inline constexpr const char* kRestore = "pulihkan";
inline constexpr const char* kDeletePermanent = "hapus permanen";
inline constexpr const char* kImport = "impor";
inline constexpr const char* kClean = "bersihkan";
inline constexpr const char* kRestoreVersion = "pulihkan versi";
inline constexpr const char* kBulkReplace = "ganti massal";
inline constexpr const char* kBulkEdit = "ubah massal";
}  // namespace log_action

// Entities written to change_log.entity.
namespace log_entity {
inline constexpr const char* kTaxon = "entitas";
inline constexpr const char* kAltName = "nama lain";
inline constexpr const char* kTopic = "topik";
inline constexpr const char* kContent = "isi";
inline constexpr const char* kOccurrence = "okurensi";
inline constexpr const char* kMedia = "media";
}  // namespace log_entity

// Appends an entry; `entity_id` absent means an entry about many records.
// A failure is the caller's failure: an edit and its log entry are stored
// together or not at all, so callers run both in one transaction.
[[nodiscard]] Status change_log_add(db::Connection& conn, std::string_view action, std::string_view entity,
                    std::optional<int64_t> entity_id, std::string_view summary);

// One "entitas" entry per taxon id, in the order given, each summarised by
// the taxon's stored scientific name: the entries single inserts would have
// written, in one statement for a batch of new taxa.
[[nodiscard]] Status change_log_add_taxa(db::Connection& conn, std::string_view action,
                                         const std::vector<int64_t>& taxon_ids);

// The search-index rows of taxa just inserted (which have none yet), built
// as search_index_refresh builds one, in one statement.
Status search_index_add_taxa(db::Connection& conn, const std::vector<int64_t>& taxon_ids);

// Rewrites the search-index row of one taxon from its names, alternative
// names and contents; a trashed or missing taxon is left without a row.
Status search_index_refresh(db::Connection& conn, int64_t taxon_id);
// Rebuilds the whole search index the same way, for every live taxon.
Status search_index_rebuild(db::Connection& conn);
// The rows of the taxa made after `last_id_before` (new rows always get a
// larger id) and of the listed ones, built again; for a write that touched
// a small part of a large project, where rebuilding every row would cost
// minutes.
Status search_index_refresh_since(db::Connection& conn, int64_t last_id_before, const std::vector<int64_t>& changed);

}  // namespace tk
