/*
 * Chooses or assembles the text assets of a site template and returns them as strings or writes
 * them into the site's folder. Stylesheet, icon and fonts start from template_resolve, which gives
 * an optional user folder and the preset to fall back on. User files pass through one reader that
 * turns failure into nullopt, so the next source takes over. The search data is built apart from
 * templates, by one serializer appending to its caller's string.
 */
#include "export/site/site_assets.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "export/site/builtin_templates.h"
#include "export/site/template_pack.h"
#include "export/site/template_resolve.h"
#include "lib/atomic_write.h"
#include "lib/unicode.h"
#include "lib/user_file.h"
#include "lib/file_error.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// Also reads "icon.svg": only the encoding is checked, not the syntax.
std::optional<std::string> css_file(const fs::path& file) {
    auto text = user_file_read(file);
    if (!text || !utf8_valid(*text)) return std::nullopt;
    return std::move(*text);
}

}  // namespace

std::string site_css_build(const fs::path& project_folder, const std::string& template_id) {
    const TemplateResolved resolved = template_resolve(template_id);
    const TemplatePreset& preset = template_preset(resolved.preset);
    std::optional<std::string> body;
    // A readable user stylesheet replaces the whole chain below: no default, preset additions or
    // project files are mixed in.
    if (resolved.folder) body = css_file(*resolved.folder / "style.css");
    if (!body) {
        const fs::path overrides = project_folder / "templates" / "web";
        // Order matters: among rules of equal weight CSS lets the later one win, so the project's
        // per-preset file comes last.
        std::string css = css_file(overrides / "style.css").value_or(std::string(builtin_default_css()));
        css += '\n';
        css += builtin_preset_css(preset.id);
        if (auto own = css_file(overrides / std::string(preset.id) / "style.css")) {
            css += '\n';
            css += *own;
        }
        body = std::move(css);
    }
    // Decided by the preset, so a user template's own stylesheet gets the font rules too.
    if (!preset.web_fonts) return std::move(*body);
    return fmt::format("{}\n{}", builtin_font_css(), *body);
}

std::string site_icon_svg(const std::string& template_id) {
    const TemplateResolved resolved = template_resolve(template_id);
    if (resolved.folder)
        if (auto own = css_file(*resolved.folder / "icon.svg")) return std::move(*own);
    return std::string(builtin_preset_icon(template_preset(resolved.preset).id));
}

std::string site_icon_data(const std::string& template_id) {
    std::string out = "data:image/svg+xml,";
    // Unsigned, because std::isalnum is undefined for negative values and each byte must give two
    // hex digits: '#' becomes "%23" instead of starting a fragment, and '"' becomes "%22".
    for (unsigned char c : site_icon_svg(template_id)) {
        if (std::isalnum(c) || std::string_view("-_.~/:;=,()'").find(char(c)) != std::string_view::npos) out += char(c);
        else if (c != '\n') out += fmt::format("%{:02X}", c);
    }
    return out;
}

Status site_fonts_write(const fs::path& dest, const std::string& template_id) {
    if (!template_preset(template_resolve(template_id).preset).web_fonts) return {};
    const fs::path folder = dest / "assets" / "fonts";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(file_failure(FileAction::create_folder, folder, ec));
    // An error leaves the files already written in place; clearing them is up to the caller.
    for (const auto& [name, bytes] : site_font_files()) TK_TRY(file_write(folder / name, bytes, WriteMode::in_place));
    TK_TRY(file_write(folder / "LISENSI-FONT.txt", builtin_font_licence(), WriteMode::in_place));
    // The font licence asks for its full text to travel with the fonts.
    for (const auto& [name, text] : site_font_licences()) TK_TRY(file_write(folder / name, text, WriteMode::in_place));
    return {};
}

Status site_script_write(const fs::path& file) { return file_write(file, builtin_site_script(), WriteMode::in_place); }

namespace {

// Appends to `out` so that the caller's reserved space is used; no entries give "[]".
void search_entries_append(const std::vector<SearchEntry>& entries, std::string& out) {
    // Written entry by entry: a tree of every entry at once would hold
    // several times the text it becomes, on a large site at its end.
    out += '[';
    bool first = true;
    for (const auto& e : entries) {
        if (!first) out += ',';
        first = false;
        // Json keeps its keys sorted: "a", "c", "f", "n", "s".
        Json j = Json::object();
        j["s"] = e.s;
        j["n"] = e.n;
        j["c"] = e.c;
        j["f"] = e.f;
        j["a"] = e.a;
        out += json_dump(j);
    }
    out += ']';
}

}  // namespace

std::string search_entries_json(const std::vector<SearchEntry>& entries) {
    std::string out;
    search_entries_append(entries, out);
    return out;
}

std::string search_data_text(const std::vector<SearchEntry>& entries) {
    // Made in place, at about its final size: on a large site this is the
    // largest text of the run.
    size_t size = 32;
    // Keys, quotes, colons, braces and commas take 37 bytes per entry, so 40 covers them; escaped
    // characters may exceed the estimate, and the string then just grows.
    for (const auto& e : entries) size += e.s.size() + e.n.size() + e.c.size() + e.f.size() + e.a.size() + 40;
    std::string out;
    out.reserve(size);
    out += "window.TK_INDEX = ";
    search_entries_append(entries, out);
    out += ';';
    return out;
}

}  // namespace tk
