// Site template packs: the three built-in presets, the user templates in
// the user template folder (a folder per id with its manifest
// "template.json" and any of the five template files), and how an id turns
// into the preset and folder a page renders with. Nothing is cached: every
// call reads the folders afresh, so an edited template shows at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// The template files in their canonical order.
inline constexpr const char* kTemplateFiles[] = {"base.html", "sheet.html", "index.html", "glossary.html", "style.css"};

// The content of "template.json", as read (not normalised).
struct Manifest {
    std::string nama;
    std::string deskripsi;
    std::string dasar;
    std::string aksen;
    uint32_t versi = 0;
};

struct TemplateInfo {
    std::string id;
    std::string name;
    std::string description;
    std::string base;  // modern | rimbara | editorial
    std::string accent;
    std::vector<std::string> files;  // canonical order
    std::string path;                // empty for a built-in
    bool builtin = false;
};

struct TemplatePreset {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    std::string_view accent;
    bool web_fonts = false;
};

// modern, rimbara, editorial.
const std::vector<TemplatePreset>& template_presets();
// "editorial" and "rimbara" by their ids, anything else "modern".
const TemplatePreset& template_preset(std::string_view id);

// Whether the id is one of the presets' own.
bool template_preset_known(std::string_view id);
// The ids a user template may not take: the presets' and two older
// built-in names ("klasik", "ringkas").
bool template_id_reserved(std::string_view id);

// A valid user id: non-empty, ASCII letters, digits and "-", not reserved.
bool template_user_id_valid(std::string_view id);

// A parsed manifest; none for a text that is not a valid one (not a JSON
// object, a key given twice, a value of the wrong type, versi out of range).
std::optional<Manifest> template_manifest_parse(std::string_view text);
// "template.json" of the folder, none on any failure.
std::optional<Manifest> template_manifest_read(const std::filesystem::path& folder);
std::string template_manifest_to_json(const Manifest& manifest);

TemplateInfo user_template_info_build(const std::string& id, const std::filesystem::path& folder,
                                      const Manifest& manifest);
std::optional<std::pair<TemplateInfo, std::filesystem::path>> user_template_load(const std::string& id);
TemplateInfo builtin_template_info(const TemplatePreset& preset);
constexpr auto record_fields(std::type_identity<TemplateInfo>) {
    using T = TemplateInfo;
    return std::make_tuple(field("id", &T::id), field("name", &T::name), field("description", &T::description),
                           field("base", &T::base), field("accent", &T::accent), field("builtin", &T::builtin),
                           field("files", &T::files), field("path", &T::path));
}
OrderedJson template_info_to_json(const TemplateInfo& info);

// One built-in file: "style.css" is the default stylesheet, one line feed
// and the preset's extra CSS; a page file the preset's own or the shared one.
std::optional<std::string> builtin_template_file(std::string_view preset, std::string_view file);

// The manifest and (file name, text) of a template, for export and copying.
// Fails with "Template \"{}\" tidak ditemukan" for an id that is neither a
// user template nor a preset, or with the first unreadable file.
Result<std::pair<Manifest, std::vector<std::pair<std::string, std::string>>>> template_files_get(
    const std::string& id);

std::string template_id_slugify(std::string_view name);
// Stable, by the lower-cased name compared as UTF-8 bytes.
std::vector<TemplateInfo> templates_sort(std::vector<TemplateInfo> list);

}  // namespace tk
