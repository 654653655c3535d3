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

#include "export/site/template/template_env.h"
#include "lib/error.h"

namespace tk {

using TemplateEnv = tpl::Environment;

// The four page files, in the order they are loaded.
inline constexpr const char* kSitePageFiles[] = {"base.html", "sheet.html", "index.html", "glossary.html"};

// Fails with "Template \"{id}\" tidak valid: {file}" over the engine's
// description when a page file does not compile; unreadable files of the
// user's and the project's folders are skipped without a word.
Result<std::unique_ptr<TemplateEnv>> site_env_build(const std::filesystem::path& project_folder,
                                                    const std::string& template_id);

// rank_label (the Indonesian rank label) and striptags (plain text on one line).
void add_filters(TemplateEnv& env);

}  // namespace tk
