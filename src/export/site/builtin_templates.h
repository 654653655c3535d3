// The texts the three built-in presets carry: the shared page templates,
// the rimbara and editorial page files, the default stylesheet with the two
// preset additions, the site script, the web-font rules and the fonts'
// licence notice. They are sources of their own under
// src/export/site/builtin, linked into the program at build time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk {

// The preset's own page file, else the shared default page of that name;
// none for a name that is no page file.
std::optional<std::string_view> builtin_page_text(std::string_view preset, std::string_view file);
// The default stylesheet (begins with "/* Tanakora — gaya situs halaman informasi */").
std::string_view builtin_default_css();
// The preset's extra stylesheet: empty for "modern".
std::string_view builtin_preset_css(std::string_view preset);
// The 18 font-face rules; they name their files under "fonts/".
// The pack's icon ("icon.svg"), linked by every page so browsers find one.
std::string_view builtin_preset_icon(std::string_view preset);
std::string_view builtin_font_css();
std::string_view builtin_font_licence();  // "LISENSI-FONT.txt"
std::string_view builtin_site_script();    // "app.js"

// The web fonts (file name, bytes) in the order they are written, then the
// fonts' full licences.
const std::vector<std::pair<std::string_view, std::string_view>>& site_font_files();
const std::vector<std::pair<std::string_view, std::string_view>>& site_font_licences();

}  // namespace tk
