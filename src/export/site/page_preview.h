// The in-app page preview: the species page a site export would write for
// one taxon, rendered with a chosen template and answered as HTML. Nothing
// is written: media are served from the project's media folder through the
// application's URL scheme, stylesheet and fonts are inlined.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "db/project_folder.h"
#include "export/site/site_env.h"
#include "lib/error.h"

namespace tk {

// Where the preview's "media/..." references resolve: the custom scheme.
inline constexpr const char* kPreviewRoot = "tanakora://localhost/";
// The preview shows the default accent whatever the export screen holds.
inline constexpr const char* kPreviewAccent = "#c85a12";

// What a preview stops with once it was cancelled or a newer one began.
inline constexpr const char* kPreviewCancelled = "Pratinjau dibatalkan";

// The page made ready while the project is held: the compiled template and
// the page's variables. Rendering needs no project, so it is let go before
// a page that may take long renders.
struct PreviewPage {
    std::unique_ptr<TemplateEnv> env;
    OrderedJson context;
};
Result<PreviewPage> page_preview_prepare(OpenProject& project, int64_t taxon_id, const std::string& template_id);
// Renders the page; once `cancel` is set it stops with kPreviewCancelled.
Result<std::string> page_preview_finish(PreviewPage& page, std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

// Both at once, for callers that hold the project anyway.
Result<std::string> page_preview_render(OpenProject& project, int64_t taxon_id, const std::string& template_id);

}  // namespace tk
