// The assets of a species-page site, in its folder "assets": the stylesheet
// (also the inline stylesheet of the single page and the preview), the web
// fonts with their licences, the site script, and the search data every
// page's search box reads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// The stylesheet of a template: a user template's own "style.css" when it
// has a readable one, else the project's override (or the default) with the
// preset's additions and the project's per-preset file; the web-font rules
// in front for presets that use web fonts. Files that are missing,
// unreadable or not UTF-8 are passed over, so this never fails.
std::string site_css_build(const std::filesystem::path& project_folder, const std::string& template_id);

// The fonts into "{dest}/assets/fonts" when the template's preset uses web
// fonts; nothing otherwise. The first file-system error ends it.
Status site_fonts_write(const std::filesystem::path& dest, const std::string& template_id);

// The icon of a template: a user template's own "icon.svg" when it has a
// readable one, else its preset's. Never fails.
std::string site_icon_svg(const std::string& template_id);
// The same as a "data:" address, for the single page that holds everything.
std::string site_icon_data(const std::string& template_id);

// The site script, written whole.
Status site_script_write(const std::filesystem::path& file);

// One entry of the search data, viewing the texts of the entry it is made of.
struct SearchEntry {
    std::string_view s;  // page slug
    std::string_view n;  // scientific name
    std::string_view c;  // common name
    std::string_view f;  // family
    std::string_view a;  // alternative names joined with spaces
};

// The search entries of the index entries, in order (any range of records
// with the fields slug, name, common, family and alts, which must outlive
// the entries made of them).
template <class Entries>
std::vector<SearchEntry> search_index_to_json(const Entries& entries) {
    std::vector<SearchEntry> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back({e.slug, e.name, e.common, e.family, e.alts});
    return out;
}

// Compact JSON, keys "a", "c", "f", "n", "s", non-ASCII written as UTF-8.
std::string search_entries_json(const std::vector<SearchEntry>& entries);
// The text of "search-data.js": "window.TK_INDEX = [...];", no line end.
std::string search_data_text(const std::vector<SearchEntry>& entries);

}  // namespace tk
