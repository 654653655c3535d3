/*
 * Reads and upserts rows of the setting table on the caller's connection, and derives names from
 * paths. The title lookup tries the stored setting first and turns to the path only when that
 * yields nothing.
 */
#include "db/settings.h"

#include "lib/unicode.h"

namespace tk {

namespace {

// ON CONFLICT(key) needs a unique index or primary key on that column; without one the statement
// fails to prepare.
constexpr const char* kSettingUpsert =
    "INSERT INTO setting(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

}  // namespace

Status setting_set(db::Connection& conn, std::string_view key, std::string_view value) {
    TK_ASSIGN(auto st, conn.prepare(kSettingUpsert));
    st.bind(1, key).bind(2, value);
    return st.run();
}

Result<std::optional<std::string>> setting_get(db::Connection& conn, std::string_view key) {
    TK_ASSIGN(auto st, conn.prepare("SELECT value FROM setting WHERE key = ?1"));
    st.bind(1, key);
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<std::string>{};
    return st.opt_text(0);
}

std::string project_title_get(OpenProject& project) {
    // A failed read falls through to the folder's name just as a missing row does.
    if (auto v = setting_get(project.connection, "project.title"); v && *v) return **v;
    std::string path = project.path.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::filesystem::path p(path);
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == ".." || name == "/") return "";
    return utf8_lossy(p.stem().string());
}

std::string path_file_stem(const std::filesystem::path& path) {
    std::string name;
    // The last component kept wins: /a/Flora.tanakora/ ends in an empty part, so Flora.tanakora
    // stays.
    for (const auto& part : path) {
        const auto s = part.string();
        if (s.empty() || s == "/" || s == ".") continue;  // a trailing slash or "." is not a name
        name = s;
    }
    if (name == "..") return name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace tk
