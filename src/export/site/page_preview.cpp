/*
 * Builds the preview of one taxon's page in two steps. The first reads the project and gathers a
 * template environment and a JSON context; the second renders "sheet.html" from those two alone,
 * so the project may be released in between. The context comes from the same builder the
 * single-page export uses, but media keep their paths in the project instead of being copied.
 */
#include "export/site/page_preview.h"

#include "db/settings.h"
#include "export/common/export_bundle.h"
#include "export/common/export_media.h"
#include "export/common/export_options.h"
#include "export/site/accent_colour.h"
#include "export/site/page_context.h"
#include "export/site/page_model.h"
#include "export/site/single_page.h"
#include "export/site/site_assets.h"
#include "export/site/site_env.h"
#include "export/site/site_export.h"
#include "export/site/template_resolve.h"
#include "repo/topics.h"

namespace tk {
namespace {

// Every item as it lies in the media folder: nothing is copied or converted,
// so "out" is the item's own path below that folder.
Result<OrderedJson> preview_media(const std::vector<ExportMedia>& items) {
    OrderedJson list = OrderedJson::array();
    for (const auto& m : items) {
        TK_ASSIGN(OrderedJson j, media_export_to_json(m));
        j["out"] = m.rel;
        list.push_back(std::move(j));
    }
    return list;
}

}  // namespace

Result<PreviewPage> page_preview_prepare(OpenProject& project, int64_t taxon_id, const std::string& template_id) {
    ExportOptions options = export_options_default();
    options.include_excluded = true;
    options.template_id = template_id;

    TK_ASSIGN(auto topics, topics_load(project.connection));
    TK_ASSIGN(auto entity, export_entity_load(project, taxon_id, options, topics));
    // Cleaning changes the entity in place, so it must come before the sections and the context
    // are built from it. Depth 1 resolves addresses as for a page one folder below the root.
    page_entity_clean(entity, 1);
    TK_ASSIGN(auto env, site_env_build(project.path, template_id));

    OrderedJson sections = OrderedJson::array();
    for (const auto& sec : entity.sections) {
        TK_ASSIGN(OrderedJson list, preview_media(sec.media));
        sections.push_back(topic_section_to_json(sec, std::move(list)));
    }
    TK_ASSIGN(OrderedJson media, preview_media(entity.media));

    LoneSite site;
    site.title = project_title_get(project);
    site.accent = kPreviewAccent;
    site.accent_text = accent_on_light(site.accent);
    site.accent_text_dark = accent_on_dark(site.accent);
    site.icon_data = site_icon_data(template_id);
    // The template may be a user's own; the page is given the preset it resolves to, while the
    // stylesheet and icon are looked up by the id itself.
    site.template_id = template_resolve(template_id).preset;
    site.year = site_year_now();
    // With the fonts embedded as data URIs the stylesheet needs no font files beside the page.
    site.inline_css = css_fonts_inline(site_css_build(project.path, template_id));

    OrderedJson ctx = lone_sheet_context_build(record_to_json(site, preview_site_fields()), kPreviewRoot, entity,
                                               std::move(media), std::move(sections));
    return PreviewPage{std::move(env), std::move(ctx)};
}

Result<std::string> page_preview_finish(PreviewPage& page, std::shared_ptr<const std::atomic<bool>> cancel) {
    // The environment takes over the shared flag, so it stays alive while the page renders.
    // Without a flag the environment is left as it was, and the render can't be cancelled from
    // here.
    if (cancel) page.env->set_cancel(std::move(cancel), kPreviewCancelled);
    return page_render(*page.env, "sheet.html", page.context, PageKind::preview);
}

Result<std::string> page_preview_render(OpenProject& project, int64_t taxon_id, const std::string& template_id) {
    // No flag is passed on, so this call runs until the page is done or fails.
    TK_ASSIGN(PreviewPage page, page_preview_prepare(project, taxon_id, template_id));
    return page_preview_finish(page);
}

}  // namespace tk
