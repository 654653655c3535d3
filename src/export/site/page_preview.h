// The in-app page preview: the species page a site export would write for
// one taxon, rendered with a chosen template and answered as HTML. Nothing
// is written: media are served from the project's media folder through the
// application's URL scheme, stylesheet and fonts are inlined.
#pragma once

#include <cstdint>
#include <string>

#include "db/project_folder.h"
#include "lib/error.h"

namespace tk {

// Where the preview's "media/..." references resolve: the custom scheme.
inline constexpr const char* kPreviewRoot = "tanakora://localhost/";
// The preview shows the default accent whatever the export screen holds.
inline constexpr const char* kPreviewAccent = "#c85a12";

Result<std::string> page_preview_render(OpenProject& project, int64_t taxon_id, const std::string& template_id);

}  // namespace tk
