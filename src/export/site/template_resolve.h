// Which built-in preset a template id renders with: the presets by their
// own ids, a user template by the base named in its manifest, anything else
// as "modern".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tk {

struct TemplateResolved {
    std::string preset;                           // modern | rimbara | editorial
    std::optional<std::filesystem::path> folder;  // a user template's folder
};

// $TK_TEMPLATE_DIR when set, else "templates" in the per-user data folder.
std::filesystem::path user_template_dir();

TemplateResolved template_resolve(const std::string& id);

}  // namespace tk
