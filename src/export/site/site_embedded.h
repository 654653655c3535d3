// The files the species-page site carries inside the program (see
// cmake/embed_site.cmake): "builtin/..." for the built-in templates,
// stylesheets and script, "fonts/..." for the web fonts and their licences.
#pragma once

#include <optional>
#include <string_view>

namespace tk {

// The bytes of one embedded file, or none for an unknown key.
std::optional<std::string_view> site_embedded_file(std::string_view key);

}  // namespace tk
