// The configuration the desktop shell starts with. Everything here is fixed
// when the program is built: another window size, update server or key means
// another build, so nothing is read from files or the environment.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "shell/interface_files.h"

namespace tk {

struct SemVer {
    int major = 0;
    int minor = 0;
    int patch = 0;
    std::string pre;  // pre-release identifiers after "-", empty for a release
};

// "1.2.3", "1.2.3-beta.1", "v1.2.3+build": a leading "v" and build metadata
// are accepted and ignored.
Result<SemVer> semver_parse(std::string_view text);
// Negative, zero or positive as a sorts before, with or after b (a release
// sorts after its pre-releases; numeric identifiers compare as numbers).
int semver_compare(const SemVer& a, const SemVer& b);

struct WindowSpec {
    std::string label = "main";
    std::string start_page = "index.html";
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool centered = true;
    bool resizable = true;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    // Base64 of a minisign public-key file (comment line and key line).
    std::string pubkey;
};

// The native commands the embedded interface may call. A command that takes
// an action is granted per action ("shell_window.close"); no page from
// anywhere else is granted anything.
struct InterfaceGrant {
    std::vector<std::string> allowed;
    bool allows(std::string_view command, std::string_view action = {}) const;
};

struct AppConfig {
    std::string product_name;
    std::string identifier;
    std::string version;
    SemVer semver;
    std::string description;
    std::string short_name;
    // The app's own origin; the interface is served under it.
    std::string app_origin;
    // Development builds load the interface from the Vite server instead.
    std::optional<std::string> dev_url;
    WindowSpec window;
    UpdaterSettings updater;
    InterfaceGrant grant;
    std::span<const InterfaceFile> interface_files;
    std::string about_comments;
    std::string about_copyright;

    // The address the window opens.
    std::string start_url() const;
    // True for a page of the embedded interface (or the development server
    // in builds that use it): only such pages may use the bridge.
    bool is_interface_page(std::string_view uri) const;
};

Result<AppConfig> app_context_build();

}  // namespace tk
