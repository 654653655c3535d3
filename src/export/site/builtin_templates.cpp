/*
 * Turns a preset name and a file name into a key such as "builtin/rimbara/base.html" and looks
 * that key up among the embedded files. Page texts keep the lookup's optional result, while
 * stylesheets, icons, fonts and the script pass through a helper that turns a missing key into an
 * empty view. The two tables of font files are filled on first use and then handed out by
 * reference.
 */
#include "export/site/builtin_templates.h"

#include <fmt/format.h>

#include "export/site/site_embedded.h"

namespace tk {
namespace {

std::string_view embedded(std::string_view key) { return site_embedded_file(key).value_or(std::string_view()); }

// "glossary.html" is left out, so both presets fall back to the shared glossary page.
bool own_page(std::string_view preset, std::string_view file) {
    return (preset == "rimbara" || preset == "editorial") &&
           (file == "base.html" || file == "sheet.html" || file == "index.html");
}

}  // namespace

std::optional<std::string_view> builtin_page_text(std::string_view preset, std::string_view file) {
    // The name is checked before a key is formed, so "style.css" yields none here although a
    // stylesheet is looked up under the same prefix.
    if (file != "base.html" && file != "sheet.html" && file != "index.html" && file != "glossary.html")
        return std::nullopt;
    // For "rimbara", "index.html" gives the key "builtin/rimbara/index.html"; for "modern" it
    // falls through to "builtin/index.html".
    if (own_page(preset, file)) return site_embedded_file(fmt::format("builtin/{}/{}", preset, file));
    return site_embedded_file(fmt::format("builtin/{}", file));
}

std::string_view builtin_default_css() { return embedded("builtin/style.css"); }

std::string_view builtin_preset_css(std::string_view preset) {
    if (preset == "rimbara") return embedded("builtin/rimbara/style.css");
    if (preset == "editorial") return embedded("builtin/editorial/style.css");
    return {};
}

std::string_view builtin_preset_icon(std::string_view preset) {
    if (preset == "rimbara") return embedded("builtin/rimbara/icon.svg");
    if (preset == "editorial") return embedded("builtin/editorial/icon.svg");
    return embedded("builtin/icon.svg");
}

std::string_view builtin_font_css() { return embedded("builtin/fonts.css"); }
std::string_view builtin_font_licence() { return embedded("builtin/LISENSI-FONT.txt"); }
std::string_view builtin_site_script() { return embedded("builtin/app.js"); }

const std::vector<std::pair<std::string_view, std::string_view>>& site_font_files() {
    // Runs once, on the first call. The names are views of string literals, which last as long as
    // the program; the formatted key is needed only during its lookup.
    static const auto files = [] {
        std::vector<std::pair<std::string_view, std::string_view>> out;
        for (std::string_view name :
             {"lato-19dcbaef.woff2", "lato-4340fe8e.woff2", "lato-a658a6a6.woff2", "lato-b342c30a.woff2",
              "lato-d5b18a30.woff2", "lato-ecdb6a36.woff2", "playfairdisplay-05a51d20.woff2",
              "playfairdisplay-2567a3c1.woff2", "playfairdisplay-49e0be96.woff2", "playfairdisplay-73961b9b.woff2",
              "playfairdisplay-9deeae77.woff2", "playfairdisplay-a7b958e4.woff2", "playfairdisplay-bbcb5225.woff2",
              "playfairdisplay-f556cda9.woff2"})
            out.emplace_back(name, embedded(fmt::format("fonts/{}", name)));
        return out;
    }();
    return files;
}

const std::vector<std::pair<std::string_view, std::string_view>>& site_font_licences() {
    static const std::vector<std::pair<std::string_view, std::string_view>> files = {
        {"OFL-Lato.txt", embedded("fonts/OFL-Lato.txt")},
        {"OFL-PlayfairDisplay.txt", embedded("fonts/OFL-PlayfairDisplay.txt")},
    };
    return files;
}

}  // namespace tk
