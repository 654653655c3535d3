#include "export/site/template_resolve.h"

#include <cstdlib>

#include "export/site/template_pack.h"
#include "lib/app_dir.h"

namespace tk {

std::filesystem::path user_template_dir() {
    if (const char* env = std::getenv("TK_TEMPLATE_DIR")) return env;
    return app_data_dir() / "templates";
}

// A user template counts only with a valid manifest; its base names the
// preset, an unknown or missing base and any other id render as "modern".
TemplateResolved template_resolve(const std::string& id) {
    if (template_user_id_valid(id)) {
        const auto folder = user_template_dir() / id;
        if (auto manifest = template_manifest_read(folder))
            return {std::string(template_preset(manifest->dasar).id), folder};
    }
    return {std::string(template_preset(id).id), std::nullopt};
}

}  // namespace tk
