// Photo candidates from the three open sources (iNaturalist research-grade
// observations, GBIF occurrence media, Wikimedia Commons files), turned into
// one record that carries the picture addresses and everything needed to
// credit the photo. The licence filter lives here too, since it decides what
// may be offered at all. Nothing here downloads a picture or writes media;
// the only writes are cache rows and, for GBIF, the taxon's stored key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"
#include "repo/records.h"

namespace tk {

#ifndef TK_INAT_API_HOST
#define TK_INAT_API_HOST "https://api.inaturalist.org"
#endif
#ifndef TK_INAT_WEB_HOST
#define TK_INAT_WEB_HOST "https://www.inaturalist.org"
#endif
#ifndef TK_COMMONS_API_HOST
#define TK_COMMONS_API_HOST "https://commons.wikimedia.org"
#endif
#ifndef TK_COMMONS_UPLOAD_HOST
#define TK_COMMONS_UPLOAD_HOST "upload.wikimedia.org"
#endif

inline constexpr const char* kInatApi = TK_INAT_API_HOST;
inline constexpr const char* kInatWeb = TK_INAT_WEB_HOST;
inline constexpr const char* kCommonsApi = TK_COMMONS_API_HOST;
// Host name only: imports accept "https://" + this + "/" as the prefix.
inline constexpr const char* kCommonsUploadHost = TK_COMMONS_UPLOAD_HOST;

inline constexpr uint64_t kWsDaysInatTaxa = 30;
inline constexpr uint64_t kWsDaysPhotoCandidates = 3;

// One photo candidate; every field is text.
struct RemotePhoto {
    std::string source;  // "inat", "gbif" or "commons"
    std::string id;
    std::string thumb_url;
    std::string url;
    std::string page_url;
    std::string license;
    std::string artist;
    std::string credit;
    std::string description;
    std::string file_name;
    std::string fallback_url;  // empty: none
};

constexpr auto record_fields(std::type_identity<RemotePhoto>) {
    using P = RemotePhoto;
    return std::make_tuple(field("source", &P::source), field("id", &P::id), field("thumbUrl", &P::thumb_url),
                           field("url", &P::url), field("pageUrl", &P::page_url), field("license", &P::license),
                           field("artist", &P::artist), field("credit", &P::credit),
                           field("description", &P::description), field("fileName", &P::file_name),
                           field("fallbackUrl", &P::fallback_url));
}

OrderedJson to_json(const RemotePhoto& p);
// Every key optional (missing reads as empty); a present key must be a text.
Result<RemotePhoto> remote_photo_from_json(const Json& j);

// One hit of the Commons search.
struct CommonsImage {
    std::string title;  // with its "File:" prefix
    std::string thumb_url;
    std::string url;
    std::string page_url;
    std::string license;  // the short name exactly as Commons gives it
    std::string artist;
    std::string credit;
    std::string description;  // plain text, at most 300 characters
    int64_t width = 0;
    int64_t height = 0;
};

constexpr auto record_fields(std::type_identity<CommonsImage>) {
    using C = CommonsImage;
    return std::make_tuple(field("title", &C::title), field("thumbUrl", &C::thumb_url), field("url", &C::url),
                           field("pageUrl", &C::page_url), field("license", &C::license),
                           field("artist", &C::artist), field("credit", &C::credit),
                           field("description", &C::description), field("width", &C::width),
                           field("height", &C::height));
}

OrderedJson to_json(const CommonsImage& c);

// The display form of an acceptable licence ("CC0 1.0", "Domain Publik",
// "CC BY 4.0", "CC BY-SA 3.0", ...), or none when it is refused (all rights
// reserved, no-derivatives, non-commercial unless allowed) or unknown.
std::optional<std::string> license_normalize(std::string_view license, bool allow_nc);

// The value at an RFC 6901 pointer: a text as it is, null or missing as
// empty, anything else as its compact JSON. Never fails.
std::string json_pointer_string(const Json& value, std::string_view pointer);

// The iNaturalist taxon id for a name: the result whose name equals it
// (ASCII case ignored), else the first one; none when there is no result.
Result<std::optional<int64_t>> inat_taxon_id(db::Connection& conn, std::string_view name);
Result<std::vector<RemotePhoto>> inat_photo_candidates(db::Connection& conn, std::string_view name, bool allow_nc,
                                                       uint32_t limit);

// The taxon's stored GBIF key, else the one GBIF's name match gives, which
// is then stored on the taxon (a logged update) so later calls skip the
// match; a match without a key counts as none.
Result<std::optional<std::string>> gbif_taxon_key(db::Connection& conn, Taxon& taxon);
Result<std::vector<RemotePhoto>> gbif_photo_candidates(db::Connection& conn, std::string_view key,
                                                       std::string_view name, bool allow_nc, uint32_t limit);

// Bitmap files whose title or search ranking matches the name, JPEG and PNG
// only, with an open licence (never a non-commercial one).
Result<std::vector<CommonsImage>> commons_image_search(db::Connection& conn, std::string_view name, uint32_t limit);
// The search's hits that name the taxon in their title or description.
Result<std::vector<RemotePhoto>> commons_photo_candidates(db::Connection& conn, std::string_view name, bool allow_nc);

// The text of `ext[name].value`; anything but a text reads as empty.
std::string commons_extmeta_value(const Json& ext, std::string_view name);
// Plain text on one line.
std::string commons_text_clean(std::string_view text);
// A Commons title as a file name: every leading "File:" removed, then each
// "/", "\" and ":" made "_".
std::string commons_file_name(std::string_view title);

}  // namespace tk
