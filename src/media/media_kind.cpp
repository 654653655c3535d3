/*
 * Looks up a file extension in a fixed compile-time table and answers its broad media type and
 * MIME string. The one public function folds the extension to lower case, finds it by binary
 * search and falls back to a generic pair when nothing matches. The search depends on the table's
 * order, which is asserted during compilation. There is no mutable state, so concurrent calls do
 * not affect each other.
 */
#include "media/media_kind.h"

#include <algorithm>
#include <array>
#include <string>
#include "lib/unicode.h"

namespace tk {
namespace {

// The views point at string literals, which live as long as the program, so a returned MediaKind
// outlives the caller's extension string.
struct Entry {
    std::string_view ext, type, mime;
};

// Sorted by extension for binary search.
constexpr auto kTable = [] {
    // The declared size has to follow the number of rows. Too many rows do not compile; too few
    // leave entries with an empty ext at the end, which sort before "xlsx" and fail the order
    // assertion below.
    std::array<Entry, 62> t{{
        {"3g2", "video", "video/3gpp2"},
        {"3gp", "video", "video/3gpp"},
        {"3gpp", "video", "video/3gpp"},
        {"3pg", "video", "video/3gpp"},
        {"aac", "audio", "audio/aac"},
        {"aif", "audio", "audio/aiff"},
        {"aifc", "audio", "audio/aiff"},
        {"aiff", "audio", "audio/aiff"},
        {"avi", "video", "video/x-msvideo"},
        {"avif", "image", "image/avif"},
        {"bmp", "image", "image/bmp"},
        {"csv", "document", "text/csv"},
        {"dib", "image", "image/bmp"},
        {"doc", "document", "application/msword"},
        {"docx", "document", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"flac", "audio", "audio/flac"},
        {"gif", "image", "image/gif"},
        {"heic", "image", "image/heic"},
        {"heif", "image", "image/heic"},
        {"jpe", "image", "image/jpeg"},
        {"jpeg", "image", "image/jpeg"},
        {"jpg", "image", "image/jpeg"},
        {"m2v", "video", "video/mpeg"},
        {"m4a", "audio", "audio/mp4"},
        {"m4b", "audio", "audio/mp4"},
        {"m4p", "audio", "audio/mp4"},
        {"m4v", "video", "video/mp4"},
        {"mkv", "video", "video/x-matroska"},
        {"mov", "video", "video/quicktime"},
        {"mp2", "video", "video/mpeg"},
        {"mp3", "audio", "audio/mpeg"},
        {"mp4", "video", "video/mp4"},
        {"mpe", "video", "video/mpeg"},
        {"mpeg", "video", "video/mpeg"},
        {"mpg", "video", "video/mpeg"},
        {"mpv", "video", "video/mpeg"},
        {"odp", "document", "application/vnd.oasis.opendocument.presentation"},
        {"ods", "document", "application/vnd.oasis.opendocument.spreadsheet"},
        {"odt", "document", "application/vnd.oasis.opendocument.text"},
        {"oga", "audio", "audio/ogg"},
        {"ogg", "audio", "audio/ogg"},
        {"ogv", "video", "video/ogg"},
        {"opus", "audio", "audio/opus"},
        {"pdf", "document", "application/pdf"},
        {"png", "image", "image/png"},
        {"pps", "document", "application/vnd.ms-powerpoint"},
        {"ppsx", "document", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"ppt", "document", "application/vnd.ms-powerpoint"},
        {"pptx", "document", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"qt", "video", "video/quicktime"},
        {"rtf", "document", "application/rtf"},
        {"svg", "image", "image/svg+xml"},
        {"tif", "image", "image/tiff"},
        {"tiff", "image", "image/tiff"},
        {"txt", "document", "text/plain"},
        {"wav", "audio", "audio/wav"},
        {"webm", "video", "video/webm"},
        {"webp", "image", "image/webp"},
        {"wma", "audio", "audio/x-ms-wma"},
        {"wmv", "video", "video/x-ms-wmv"},
        {"xls", "document", "application/vnd.ms-excel"},
        {"xlsx", "document", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    }};
    return t;
}();

// Orders by bytes as the lookup does, so a prefix comes first: "3gp" before "3gpp". Equal
// neighbours would pass, and the lookup would then reach only the first of them.
static_assert(std::is_sorted(kTable.begin(), kTable.end(), [](const Entry& a, const Entry& b) { return a.ext < b.ext; }));

}  // namespace

MediaKind media_kind_from_extension(std::string_view extension) {
    // Table keys are short ASCII; anything longer cannot match.
    if (extension.size() > 8) return {"other", "application/octet-stream"};
    const std::string lower = ascii_lower(extension);
    // Gives the first entry not less than the key, which need not equal it: "jpf" lands on "jpg",
    // the empty extension on "3g2", and "zip" on the end.
    auto it = std::lower_bound(kTable.begin(), kTable.end(), lower,
                               [](const Entry& e, const std::string& key) { return e.ext < key; });
    // The end check comes first because end() must not be dereferenced; the equality test turns a
    // near miss into the fallback.
    if (it != kTable.end() && it->ext == lower) return {it->type, it->mime};
    return {"other", "application/octet-stream"};
}

}  // namespace tk
