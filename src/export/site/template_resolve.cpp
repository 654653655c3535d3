#include "export/site/template_resolve.h"

#include <cstdlib>
#include <set>

#include "lib/app_dir.h"
#include "lib/json.h"
#include "lib/user_file.h"

namespace tk {

namespace {

bool user_id_valid(const std::string& id) {
    static const std::set<std::string> reserved = {"modern", "klasik", "ringkas", "rimbara", "editorial"};
    if (id.empty() || reserved.contains(id)) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

// The manifest's base, or none when the manifest is missing or invalid (a
// key given twice, a value of the wrong type).
std::optional<std::string> manifest_base(const std::filesystem::path& folder) {
    auto text = user_file_read(folder / "template.json");
    if (!text) return std::nullopt;
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    Json j = Json::parse(
        *text,
        [&](int depth, Json::parse_event_t event, Json& parsed) {
            if (event == Json::parse_event_t::object_start) keys.resize(size_t(depth) + 1), keys[size_t(depth)].clear();
            if (event == Json::parse_event_t::key && depth >= 1 && size_t(depth) <= keys.size()) {
                if (!keys[size_t(depth) - 1].insert(parsed.get<std::string>()).second) duplicate = true;
            }
            return true;
        },
        false);
    if (duplicate || !j.is_object()) return std::nullopt;
    for (const char* k : {"nama", "deskripsi", "dasar", "aksen"})
        if (j.contains(k) && !j[k].is_string()) return std::nullopt;
    if (j.contains("versi") &&
        (!j["versi"].is_number_unsigned() || j["versi"].get<uint64_t>() > 4294967295ull))
        return std::nullopt;
    return j.value("dasar", std::string());
}

std::string preset_of(const std::string& id) {
    if (id == "editorial" || id == "rimbara") return id;
    return "modern";
}

}  // namespace

std::filesystem::path user_template_dir() {
    if (const char* env = std::getenv("TK_TEMPLATE_DIR")) return env;
    return app_data_dir() / "templates";
}

TemplateResolved template_resolve(const std::string& id) {
    if (user_id_valid(id)) {
        const auto folder = user_template_dir() / id;
        if (auto base = manifest_base(folder)) return {preset_of(*base), folder};
    }
    return {preset_of(id), std::nullopt};
}

}  // namespace tk
