#include "media/uri_scheme.h"

namespace tk {

UriResponse uri_scheme_handle(AppState&, std::string_view, std::optional<std::string_view>) {
    // No media library in this build yet: nothing under the scheme exists.
    UriResponse r;
    r.status = 404;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = "Tidak ditemukan";
    return r;
}

}  // namespace tk
