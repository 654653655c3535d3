// The "tanakora" URL scheme: media files, thumbnails and spectrograms of the
// open project, served to the interface as tanakora://localhost/PATH with
// byte ranges. The desktop shell and the development server both answer
// through this one function, so the interface sees the same bytes either way.
//
// A request can only ever read below the project's media and thumbs folders:
// paths with "..", absolute paths and symbolic links leading out are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"

namespace tk {

struct AppState;

// A body the front end streams from disk instead of holding it in memory:
// `length` bytes of `path` starting at `offset`.
struct UriFileBody {
    std::filesystem::path path;
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct UriResponse {
    int status = 404;
    // Header names as sent ("Content-Type", "Content-Range", ...).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set (and `body` empty) only when the caller asked for streaming.
    std::optional<UriFileBody> file;
};

// The origin of the embedded interface, the only page allowed to read
// replies from script.
inline constexpr std::string_view kUriSchemeAppOrigin = "tk-app://localhost";
// One reply carries at most this much; players ask again for the rest.
inline constexpr uint64_t kUriRangeChunk = 4 * 1024 * 1024;

struct UriSchemeOptions {
    std::string origin = std::string(kUriSchemeAppOrigin);
    // Whole files larger than one chunk come back as `file` for the caller to
    // stream; otherwise every body is in memory.
    bool stream_large_files = false;
};

// `path` is the part after "tanakora://localhost/" (leading slashes allowed,
// still percent-encoded, any "?query" ignored); `range` the request's Range
// header when it had one.
UriResponse uri_scheme_handle(AppState& st, std::string_view path, std::optional<std::string_view> range);
UriResponse uri_scheme_handle(AppState& st, std::string_view path, std::optional<std::string_view> range,
                              const UriSchemeOptions& options);

// What the handler needs of the project database, so that the serving rules
// can run without one.
struct UriSchemeSources {
    // The stored file of an item below the media folder; none when no row.
    std::function<std::optional<std::string>(int64_t id)> media_file;
    // Makes the missing preview thumbs/<id>.jpg; failures are not reported.
    std::function<void(int64_t id)> preview_make;
};

// The serving rules over a project folder (none: no project open).
UriResponse uri_scheme_reply(const std::optional<std::filesystem::path>& project, std::string_view path,
                             std::optional<std::string_view> range, const UriSchemeSources& sources,
                             const UriSchemeOptions& options);

// Sends a reply's body to `sink` in pieces, reading a streamed file as it
// goes; stops early when the sink answers false.
Status uri_response_body_send(const UriResponse& reply, const std::function<bool(std::string_view)>& sink);

// Reads exactly `length` bytes at `offset` of the open file `fd` (repeating
// short and interrupted reads; an early end of file fails) and closes it.
Status file_range_read(uint64_t offset, char* buffer, size_t length, int fd);

}  // namespace tk
