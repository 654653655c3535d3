// Plain versions of the site's built-in pages, stylesheet, script, search
// data and linker, so the site driver builds and runs on its own; the full
// ones replace these calls.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/site/page_model.h"
#include "lib/error.h"

namespace tk::standin {

std::optional<std::string> builtin_page(std::string_view preset, std::string_view file);
std::string css_build(const std::filesystem::path& project_folder, const std::string& template_id);
Status fonts_write(const std::filesystem::path& dest, const std::string& template_id);
Status script_write(const std::filesystem::path& file);
// The web fonts (file name, bytes).
std::vector<std::pair<std::string_view, std::string_view>> font_files();
std::string auto_link(const std::string& html, int64_t self_id);
std::string search_data(const std::vector<IndexEntry>& entries);

}  // namespace tk::standin
