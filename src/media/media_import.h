// The one way files enter a project's media library. Each distinct content
// is stored once under media/, named from its SHA-256 digest and the source's
// name; images get their pixel size and EXIF fields; a preview is made. A
// second import of the same content answers the existing row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"
#include "media/preview_tools.h"
#include "repo/records.h"

namespace tk {

struct MediaImportOutcome {
    int64_t id = 0;
    bool created = false;  // false: the content was already in the library
    // What the user should know of a file that was still added (a picture
    // cut short, one too large for a preview).
    std::vector<std::string> warnings;
};

// Imports one file. Opens no transaction of its own and never links the item.
// Duplicates are found by content alone and returned unchanged.
Result<MediaImportOutcome> media_file_import(db::Connection& conn, const std::filesystem::path& project,
                                             const std::filesystem::path& source, std::optional<int64_t> category_id,
                                             const PreviewToolRunner& tools = system_preview_tools());

// Runs the import's picture path once on a picture made in memory, so that
// the decoders' one-time start (libvips loading its modules and setting up
// the shrinking a camera-sized picture goes through, the JPEG and EXIF
// readers) is paid before the user's first photo rather than during it.
// Failures are ignored: the real import reports its own.
void media_import_warm();

// True for the refusal of a picture no decoder can read ("Berkas gambar
// rusak: {path}"): callers that add many files pass over that one file.
inline bool media_import_refused_broken(const Error& e) { return e.message().starts_with("Berkas gambar rusak: "); }

// The stored name's slug of a file stem: ASCII letters lower-cased, digits
// and "_" kept, runs of anything else one "-", at most 60 characters, "media"
// when nothing is left.
std::string media_file_slug(std::string_view stem);

// Lower-case hexadecimal SHA-256 of a file, streamed.
Result<std::string> file_sha256_hex(const std::filesystem::path& file);

// EXIF fields that an import stores.
struct ExifFields {
    std::string taken_at;
    std::string creator;
    std::string rights_holder;
    std::optional<double> latitude;
    std::optional<double> longitude;
};
// Empty fields when the bytes hold no readable EXIF.
ExifFields exif_fields_read(std::string_view file_bytes);

// A field's display text with quotes and white space trimmed from its ends.
// Dates in the EXIF form "YYYY:MM:DD HH:MM:SS" display as
// "YYYY-MM-DD HH:MM:SS"; the blank date forms as "unknown".
std::string exif_field_text(std::string_view raw, bool is_date);

// Degrees + minutes / 60 + seconds / 3600, negative when the reference says
// S or W; none unless there are at least three rationals.
std::optional<double> exif_gps_value(const std::vector<std::pair<double, double>>& rationals,
                                     std::optional<std::string_view> reference);

struct MediaImportRequest {
    std::vector<std::string> paths;
    std::optional<int64_t> category_id;
    std::optional<LinkTarget> link;
};

// What the job "Impor media" answers. A failure and a warning read
// "{path}: {text}"; "ids" holds one id per imported or found file, in order.
struct MediaImportResult {
    int64_t added = 0;
    int64_t duplicates = 0;
    std::vector<std::string> failed;
    std::vector<int64_t> ids;
    std::vector<std::string> warnings;  // the key only when a file was added with something to say
};

constexpr auto record_fields(std::type_identity<MediaImportResult>) {
    using R = MediaImportResult;
    return std::make_tuple(field("added", &R::added), field("duplicates", &R::duplicates),
                           field("failed", &R::failed), field("ids", &R::ids), sparse_field("warnings", &R::warnings));
}

// The body of the job "Impor media": imports each path in order, links each
// imported or found item to the target, and answers its MediaImportResult.
Result<OrderedJson> media_import_job(OpenProject& project, JobCtx& ctx, const MediaImportRequest& req,
                                     const PreviewToolRunner& tools = system_preview_tools());

}  // namespace tk
