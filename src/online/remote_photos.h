// Online photos into the project: the searches behind the online-photo
// dialog (each on a connection of its own, opened from the folder, so a slow
// service never holds the shared one), saving one candidate as a credited
// media item linked to its taxon, and the two imports of chosen photos.
//
// A name that came from a service or from the interface never chooses where
// a file goes: only its last component, cleaned, is used, inside a folder
// made for that one save, so two runs at once never meet on disk and the
// library still stores the original name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "media/media_import.h"
#include "services/image_download.h"
#include "services/online_photos.h"
#include "services/wiki_vernacular.h"

namespace tk {

inline constexpr const char* kRemotePhotosImportLabel = "Unduh foto daring";

// The media category of a source key: "iNaturalist", "GBIF", else
// "Wikimedia Commons".
std::string remote_photo_category_label(std::string_view source);

// The last component of a name after "/" and "\", without NUL bytes; "."
// and ".." become empty.
std::string download_file_name(std::string_view name);

// A new, empty folder inside `base` (created with its parents) whose name no
// other save of this or another process uses.
Result<std::filesystem::path> unique_temp_dir(const std::filesystem::path& base);

// The name a candidate is stored under: its own file name's last part, else
// the last part of its address, else "foto"; ".jpg" added unless it ends in
// .jpg, .jpeg or .png.
std::string remote_photo_file_name(const RemotePhoto& photo);

// Downloads the candidate (its fallback address once when the first fails),
// imports it into the library under its source's category, writes the
// credits when the item is new and links it to the taxon unless it already
// is; a new item whose credits or link fail is taken out again. No
// transaction and no change-log row of its own.
Result<MediaImportOutcome> remote_photo_save(OpenProject& project, int64_t taxon_id, const RemotePhoto& photo,
                                             const DownloadSleep& sleep = download_sleep_real());

// Candidates for `remote_photos`: "inat", "gbif", anything else Commons;
// a blank query searches the taxon's scientific name.
Result<std::vector<RemotePhoto>> remote_photos_body(const std::filesystem::path& folder, int64_t taxon_id,
                                                    std::string_view source, std::string_view query, bool allow_nc);
// At most 24 hits of the Commons search.
Result<std::vector<CommonsImage>> commons_search_body(const std::filesystem::path& folder, std::string_view name);

// Saves each item in order, pausing 500 ms after each; a failing item is
// reported under its stored name and the next one tried. A taxon that does
// not exist fails the job before any download. Result {"added", "failed"},
// "added" counting the items the library did not hold before.
Result<OrderedJson> remote_photos_import_job(OpenProject& project, int64_t taxon_id,
                                             const std::vector<RemotePhoto>& items, JobCtx& ctx,
                                             const DownloadSleep& sleep = download_sleep_real());

// Imports Commons search hits (files on the Commons upload server only),
// stopping at the first failure; answers the number imported.
Result<int64_t> commons_import_body(const std::filesystem::path& folder, int64_t taxon_id, const Json& images);

// The Wikipedia summary of a name on a connection of its own; none when no
// edition has a usable article. Fails only when the folder cannot be opened.
Result<std::optional<WikiSummary>> wiki_summary_body(const std::filesystem::path& folder, std::string_view name);
// Adds the taxon's GBIF vernacular names; answers how many were added.
Result<int64_t> fetch_vernacular_body(const std::filesystem::path& folder, int64_t taxon_id);

}  // namespace tk
