// The "tanakora" URL scheme: media files, thumbnails and spectrograms of the
// open project, served to the interface as tanakora://localhost/PATH with
// byte ranges. The desktop shell and the development server both answer
// through this one function, so the interface sees the same bytes either way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk {

struct AppState;

struct UriResponse {
    int status = 404;
    // Header names as sent ("Content-Type", "Content-Range", ...).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// `path` is the part after "tanakora://localhost/" (no leading slash, still
// percent-encoded); `range` the request's Range header when it had one.
UriResponse uri_scheme_handle(AppState& st, std::string_view path, std::optional<std::string_view> range);

}  // namespace tk
