#include "export/site/site_env.h"

#include <algorithm>

#include <fmt/format.h>

#include "export/site/builtin_templates.h"
#include "export/site/template_resolve.h"
#include "html/html_text.h"
#include "lib/regex.h"
#include "lib/unicode.h"
#include "lib/user_file.h"
#include "names/rank_labels.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// Page templates are small; anything larger is no template.
constexpr uint64_t kPageFileMax = uint64_t{8} << 20;

std::optional<std::string> page_file_read(const fs::path& file) {
    auto text = user_file_read(file, kPageFileMax);
    if (!text || !utf8_valid(*text)) return std::nullopt;
    return std::move(*text);
}

}  // namespace

void add_filters(tpl::Environment& env) {
    env.add_text_filter("rank_label", [](std::string_view v) { return rank_display_label(v); });
    env.add_text_filter("striptags", [](std::string_view v) {
        // A comment is no text of the page; an unclosed one runs to the end,
        // as a browser reads it.
        static const Regex comment = Regex::fixed("<!--.*?(?:-->|\\z)", RegexOptions{.dotall = true});
        auto bare = comment.replace_all(v, "");
        std::string text = html_to_text(bare ? std::string_view(*bare) : v);
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    });
}

SitePageTexts site_page_texts(const fs::path& project_folder, const std::string& template_id) {
    SitePageTexts texts{template_id, {}};
    const fs::path overrides = project_folder / "templates" / "web";
    const TemplateResolved resolved = template_resolve(template_id);
    for (const char* file : kSitePageFiles) {
        std::optional<std::string> text;
        if (resolved.folder) text = page_file_read(*resolved.folder / file);
        if (!text) text = page_file_read(overrides / resolved.preset / file);
        if (!text) text = page_file_read(overrides / file);
        if (!text) {
            if (auto builtin = builtin_page_text(resolved.preset, file)) text = std::string(*builtin);
        }
        texts.files.emplace_back(file, text ? std::move(*text) : std::string());
    }
    return texts;
}

Result<std::unique_ptr<TemplateEnv>> site_env_compile(const SitePageTexts& texts) {
    auto env = std::make_unique<TemplateEnv>();
    // Filter and test names are checked when a file compiles: a page that
    // names one we do not have fails here, before any page is written.
    add_filters(*env);
    env->set_strict_names(true);
    for (const auto& [file, text] : texts.files) {
        // The first file that does not compile ends the build: a broken
        // user file never silently falls back to another source's text.
        if (auto added = env->add_template(file, text); !added) {
            // The engine's message usually starts with the file's name
            // already; it is said once.
            const std::string cause = added.error().text();
            Error e(cause.starts_with(file) ? fmt::format("Template \"{}\" tidak valid", texts.template_id)
                                            : fmt::format("Template \"{}\" tidak valid: {}", texts.template_id, file));
            e.caused_by(cause);
            return fail(std::move(e));
        }
    }
    env->policy = page_policy_from_texts(texts.files);
    return env;
}

namespace {

// A page without the site's folder beside it (the single page, the preview)
// carries the site script itself, at the end of its body like the site's
// pages load it, so its sound pictures, tabs and pictures work the same.
std::string site_script_embed(std::string html) {
    const std::string script = fmt::format("<script>{}</script>", builtin_site_script());
    const size_t body_end = ascii_lower(html).rfind("</body");
    html.insert(body_end == std::string::npos ? html.size() : body_end, script);
    return html;
}

}  // namespace

Result<std::string> page_render(TemplateEnv& env, std::string_view file, const OrderedJson& context, PageKind kind) {
    TK_ASSIGN(std::string html, env.render(file, context));
    std::string root;
    if (auto r = context.find("root"); r != context.end() && r->is_string()) root = r->get<std::string>();
    if (kind == PageKind::site) return page_policy_insert(std::move(html), page_policy_text(env.policy, kind, root));
    PagePolicy policy = env.policy;
    policy.scripts.emplace_back(builtin_site_script());
    return page_policy_insert(site_script_embed(std::move(html)), page_policy_text(policy, kind, root));
}

Result<std::unique_ptr<TemplateEnv>> site_env_build(const fs::path& project_folder, const std::string& template_id) {
    return site_env_compile(site_page_texts(project_folder, template_id));
}

}  // namespace tk
