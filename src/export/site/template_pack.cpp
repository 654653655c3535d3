/*
 * Turns a template id into the data and files behind it, for the built-in presets and for user
 * templates kept as folders on disk. A user id passes a character check, its folder's
 * template.json is parsed into a Manifest, and a TemplateInfo is built from that and the folder's
 * contents, with fallbacks for blank or unusable values. The presets sit in one static table and
 * get the same TemplateInfo shape without a look at the disk. template_files_get joins both paths:
 * it tries the user folder first, then the presets, and returns the manifest with the texts.
 */
#include "export/site/template_pack.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "export/site/builtin_templates.h"
#include "export/site/template_resolve.h"
#include "lib/slug.h"
#include "lib/unicode.h"
#include "lib/user_file.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

bool hex_accent(std::string_view text) {
    // "#c85a12" has the required seven characters; the short form "#fff" and a colour without "#"
    // are refused.
    if (text.size() != 7 || text[0] != '#') return false;
    // The cast matters: isxdigit is undefined for most negative values, which a char beyond ASCII
    // can have.
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

const std::vector<TemplatePreset>& template_presets() {
    // Built once and kept until the program ends, so references to the table and its rows stay
    // valid.
    static const std::vector<TemplatePreset> presets = {
        {"modern", "Modern", "Terang & bersih, galeri di atas teks", "#c85a12", false},
        {"rimbara", "Rimbara", "Hijau hutan, galeri krem di samping — bergaya buku flora lapangan", "#316231", true},
        {"editorial", "Editorial", "Gelap ala majalah, foto utama besar & daftar isi", "#e07a2e", true},
    };
    return presets;
}

// The indexes follow the row order in template_presets(), so moving or inserting a row there means
// changing them here. Callers that must tell an unknown id from "modern" ask template_preset_known
// first.
const TemplatePreset& template_preset(std::string_view id) {
    const auto& presets = template_presets();
    if (id == "rimbara") return presets[1];
    if (id == "editorial") return presets[2];
    return presets[0];
}

bool template_preset_known(std::string_view id) {
    const auto& presets = template_presets();
    return std::any_of(presets.begin(), presets.end(), [&](const TemplatePreset& p) { return p.id == id; });
}

bool template_id_reserved(std::string_view id) { return template_preset_known(id) || id == "klasik" || id == "ringkas"; }

// With "." and path separators refused, a valid id is a single folder name directly below the user
// template folder.
bool template_user_id_valid(std::string_view id) {
    if (id.empty() || template_id_reserved(id)) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::optional<Manifest> template_manifest_parse(std::string_view text) {
    if (!utf8_valid(text)) return std::nullopt;
    auto parsed = json_parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& j = *parsed;
    Manifest m;
    for (auto [key, field] : {std::pair{"nama", &m.nama}, {"deskripsi", &m.deskripsi}, {"dasar", &m.dasar},
                              {"aksen", &m.aksen}}) {
        auto it = j.find(key);
        if (it == j.end()) continue;
        // A missing key leaves its field empty, but a present one must be a string: null or a
        // number refuses the whole manifest. Keys not looked up here are ignored.
        if (!it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    if (auto it = j.find("versi"); it != j.end()) {
        // A float or a negative number is not unsigned, so 1.0 and -1 are refused. The upper bound
        // keeps the cast below from wrapping: 4294967296 would become 0.
        if (!it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX) return std::nullopt;
        m.versi = static_cast<uint32_t>(it->get<uint64_t>());
    }
    return m;
}

std::optional<Manifest> template_manifest_read(const fs::path& folder) {
    auto text = user_file_read(folder / "template.json");
    if (!text) return std::nullopt;
    return template_manifest_parse(*text);
}

std::string template_manifest_to_json(const Manifest& m) {
    // Each text is dumped as a JSON string, so quotes, backslashes and line breaks in it are
    // escaped before they enter the layout below.
    const auto str = [](const std::string& s) { return json_dump(Json(s)); };
    return fmt::format("{{\n  \"nama\": {},\n  \"deskripsi\": {},\n  \"dasar\": {},\n  \"aksen\": {},\n  \"versi\": {}\n}}",
                       str(m.nama), str(m.deskripsi), str(m.dasar), str(m.aksen), m.versi);
}

TemplateInfo user_template_info_build(const std::string& id, const fs::path& folder, const Manifest& manifest) {
    TemplateInfo info;
    info.id = id;
    info.name = utf8_trim(manifest.nama).empty() ? id : manifest.nama;
    info.description = manifest.deskripsi;
    // The base must be settled before the accent, whose fallback is that base's own colour:
    // "dasar" unknown and "aksen" blank give "modern" and "#c85a12".
    info.base = template_preset_known(manifest.dasar) ? manifest.dasar : "modern";
    info.accent = hex_accent(manifest.aksen) ? manifest.aksen : std::string(template_preset(info.base).accent);
    for (const char* file : kTemplateFiles) {
        std::error_code ec;
        // A failed lookup counts as a missing file, and walking kTemplateFiles keeps the list in
        // canonical order whatever the folder's order.
        if (fs::is_regular_file(folder / file, ec)) info.files.emplace_back(file);
    }
    info.path = utf8_lossy(folder.native());
    info.builtin = false;
    return info;
}

std::optional<std::pair<TemplateInfo, fs::path>> user_template_load(const std::string& id) {
    if (!template_user_id_valid(id)) return std::nullopt;
    fs::path folder = user_template_dir() / id;
    auto manifest = template_manifest_read(folder);
    if (!manifest) return std::nullopt;
    // Braces evaluate their items left to right, so the info is built from the folder path before
    // the path is moved away.
    return std::pair{user_template_info_build(id, folder, *manifest), std::move(folder)};
}

TemplateInfo builtin_template_info(const TemplatePreset& preset) {
    TemplateInfo info;
    info.id = preset.id;
    info.name = preset.name;
    info.description = preset.description;
    info.base = preset.id;
    info.accent = preset.accent;
    for (const char* file : kTemplateFiles) info.files.emplace_back(file);
    info.builtin = true;
    return info;
}

OrderedJson template_info_to_json(const TemplateInfo& info) { return record_to_json(info); }

std::optional<std::string> builtin_template_file(std::string_view preset, std::string_view file) {
    const TemplatePreset& p = template_preset(preset);
    if (file == "style.css") return fmt::format("{}\n{}", builtin_default_css(), builtin_preset_css(p.id));
    auto page = builtin_page_text(p.id, file);
    if (!page) return std::nullopt;
    return std::string(*page);
}

Result<std::pair<Manifest, std::vector<std::pair<std::string, std::string>>>> template_files_get(const std::string& id) {
    std::vector<std::pair<std::string, std::string>> files;
    if (auto user = user_template_load(id)) {
        const auto& [info, folder] = *user;
        // Read again because TemplateInfo holds the values after fallbacks, while an export needs
        // them as written. An empty manifest stands in if the file has become unreadable since the
        // load.
        Manifest manifest = template_manifest_read(folder).value_or(Manifest{});
        for (const auto& name : info.files) {
            auto text = user_file_read(folder / name);
            if (!text) return fail(Error(fmt::format("Gagal membaca {}", name)).caused_by(text.error().text()));
            if (!utf8_valid(*text)) return fail(fmt::format("Gagal membaca {}: bukan teks UTF-8", name));
            files.emplace_back(name, std::move(*text));
        }
        return std::pair{std::move(manifest), std::move(files)};
    }
    if (!template_preset_known(id))
        return fail(fmt::format("Template \"{}\" tidak ditemukan", id));
    const TemplatePreset& p = template_preset(id);
    Manifest manifest{std::string(p.name), std::string(p.description), std::string(p.id), std::string(p.accent), 1};
    // The result is dereferenced directly, so each name in kTemplateFiles must have a text for
    // each preset.
    for (const char* name : kTemplateFiles) files.emplace_back(name, *builtin_template_file(p.id, name));
    return std::pair{std::move(manifest), std::move(files)};
}

// Lowered as text first: a few letters beyond ASCII lower to one inside it.
std::string template_id_slugify(std::string_view name) {
    return slug_make(utf8_lower(name), {'-', false, 40, "template"});
}

std::vector<TemplateInfo> templates_sort(std::vector<TemplateInfo> list) {
    // Each name is lowered once and paired with its index, so the sort moves small keys and the
    // records themselves move only once, at the end.
    std::vector<std::pair<std::string, size_t>> keys;
    for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(utf8_lower(list[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TemplateInfo> out;
    out.reserve(list.size());
    for (const auto& [key, i] : keys) out.push_back(std::move(list[i]));
    return out;
}

}  // namespace tk
