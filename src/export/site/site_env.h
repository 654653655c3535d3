// The template environment of one site export, single page or preview: the
// four page files of the chosen template, each from the most specific
// source that has it (the user's template, the project's folder for the
// preset, the project's folder for all presets, the built-in text), and the
// two filters of our own. Built per call and never cached, so an edited
// template shows at the next export without any reload.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/site/page_policy.h"
#include "export/site/template/template_env.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// The compiled page files and the policy their own inline code asks for.
struct TemplateEnv : tpl::Environment {
    PagePolicy policy;
};

// The four page files, in the order they are loaded.
inline constexpr const char* kSitePageFiles[] = {"base.html", "sheet.html", "index.html", "glossary.html"};

// Fails with "Template \"{id}\" tidak valid: {file}" over the engine's
// description when a page file does not compile; unreadable files of the
// user's and the project's folders are skipped without a word.
Result<std::unique_ptr<TemplateEnv>> site_env_build(const std::filesystem::path& project_folder,
                                                    const std::string& template_id);

// The texts of the four page files as site_env_build would take them, and
// their compilation; exports that render on several threads compile one
// environment per thread from the same texts.
struct SitePageTexts {
    std::string template_id;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
};
SitePageTexts site_page_texts(const std::filesystem::path& project_folder, const std::string& template_id);
Result<std::unique_ptr<TemplateEnv>> site_env_compile(const SitePageTexts& texts);

// rank_label (the Indonesian rank label) and striptags (plain text on one line).
void add_filters(tpl::Environment& env);

// Renders a page file with its variables and puts the page's policy in
// front (for the page's "root"). A single page or preview also gets the site
// script ("app.js") inline, which the policy then allows.
Result<std::string> page_render(TemplateEnv& env, std::string_view file, const OrderedJson& context, PageKind kind);

}  // namespace tk
