// The per-user application folder that holds prefs.json, the conservation
// status data and the user templates. On Linux it follows the XDG base
// directory rules: $XDG_DATA_HOME/id.tanakora.app, by default
// ~/.local/share/id.tanakora.app.
#pragma once

#include <filesystem>

namespace tk {

inline constexpr const char* kAppIdentifier = "id.tanakora.app";
// The folder of the product's former name, looked at once for preferences.
inline constexpr const char* kFormerAppIdentifier = "id.kelvora.app";

// The folder the application folders live in: $XDG_DATA_HOME when it is an
// absolute path, else the home folder's .local/share; without any home folder
// the system's temporary folder. Creates nothing.
std::filesystem::path app_data_base();

// The application folder; created with its parents when missing. A failure to
// create it is ignored: whoever writes there reports it.
std::filesystem::path app_data_dir();

}  // namespace tk
