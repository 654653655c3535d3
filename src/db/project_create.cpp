/*
 * Creates a project on disk: works out the folder path, makes the folder and its subfolders, opens
 * the database in it, brings the schema up and fills in the starting rows. The order matters,
 * since the defaults need the migrated tables. When a step fails once the database is being
 * opened, its files are removed again, while folders already made stay. The timestamp helpers give
 * the local time with its offset, which is stored as the creation date.
 */
#include "db/project_create.h"

#include <system_error>

#include <fmt/format.h>

#include "db/schema.h"
#include "db/settings.h"
#include "lib/file_error.h"
#include "lib/unicode.h"

namespace tk {

namespace {

struct DefaultTopic {
    const char* title;
    const char* group;
    const char* dwc_term;
};

// The position in this array is stored as sort_order, so moving an entry changes the order saved
// in new projects.
constexpr DefaultTopic kDefaultTopics[] = {
    {"Deskripsi", "Morfologi", "description"},
    {"Ciri Pembeda", "Morfologi", "diagnostic"},
    {"Habitat", "Ekologi", "habitat"},
    {"Sebaran", "Ekologi", "distribution"},
    {"Fenologi", "Ekologi", "biology"},
    {"Manfaat", "Pemanfaatan", "use"},
    {"Status Konservasi", "Konservasi", "conservation"},
    {"Catatan", "Lainnya", "general"},
};

constexpr const char* kTopicInsert =
    "INSERT OR IGNORE INTO topic(title, group_name, dwc_term, sort_order) VALUES(?1, ?2, ?3, ?4)";
constexpr const char* kGlossarySetInsert = "INSERT OR IGNORE INTO glossary_set(name) VALUES('Umum')";
constexpr const char* kMediaCategoryInsert = "INSERT OR IGNORE INTO media_category(name) VALUES('Umum')";
constexpr const char* kTopicsDeleteAll = "DELETE FROM topic";

// Stops at the first failure and may leave earlier rows written; project_folder_create then
// discards the whole database.
Status write_defaults(db::Connection& conn, std::string_view title) {
    TK_TRY(setting_set(conn, "project.title", title));
    TK_TRY(setting_set(conn, "project.created", rfc3339_local_now()));
    for (size_t i = 0; i < std::size(kDefaultTopics); ++i) {
        const auto& t = kDefaultTopics[i];
        TK_ASSIGN(auto st, conn.prepare(kTopicInsert));
        st.bind(1, t.title).bind(2, t.group).bind(3, t.dwc_term).bind(4, static_cast<int64_t>(i));
        TK_TRY(st.run());
    }
    TK_TRY(conn.exec(kGlossarySetInsert));
    TK_TRY(conn.exec(kMediaCategoryInsert));
    return {};
}

// The suffixes are SQLite's side files. One left behind could be taken as belonging to a new
// database of the same name. Errors are ignored, as some of these files normally don't exist.
void remove_database_files(const std::filesystem::path& db_file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(db_file.string() + suffix, ec);
}

// A path without a name of its own ("", "/", a last component of blanks)
// would put the project beside the working folder or at the root.
bool folder_name_given(const std::filesystem::path& chosen) {
    // "a/b//" is cut to "a/b" and gives "b"; "/" is cut to nothing and is refused.
    std::string text = chosen.string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    const auto slash = text.rfind('/');
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    return !utf8_trim(last).empty();
}

}  // namespace

std::filesystem::path project_folder_path_for(const std::filesystem::path& chosen) {
    std::string name;
    for (const auto& part : chosen) {
        const auto s = part.string();
        if (!s.empty() && s != "/") name = s;
    }
    // A dot at position 0 marks a hidden name, not an extension, so ".tanakora" still gets the
    // suffix. "Flora.v2" becomes "Flora.v2.tanakora". The comparison is case-sensitive.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        const auto ext = name.substr(dot + 1);
        if (ext == "tanakora" || ext == "kelvora") return chosen;
    }
    std::string text = chosen.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();  // "Flora/" names the folder Flora
    return std::filesystem::path(text + ".tanakora");
}

std::string rfc3339_local(const timespec& t) {
    std::tm local{};
    localtime_r(&t.tv_sec, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out = date;
    const long ns = t.tv_nsec;
    // Uses the shortest of 3, 6 or 9 digits that loses nothing: 500000000 ns gives ".500", 1500 ns
    // gives ".000001500", and a whole second gets no fraction.
    if (ns != 0) {
        if (ns % 1000000 == 0) out += fmt::format(".{:03}", ns / 1000000);
        else if (ns % 1000 == 0) out += fmt::format(".{:06}", ns / 1000);
        else out += fmt::format(".{:09}", ns);
    }
    const long off = local.tm_gmtoff;
    // The sign is split off first so that the remainder is never negative: -12600 gives 3 hours
    // and 1800 / 60 = 30 minutes, "-03:30".
    const long a = off < 0 ? -off : off;
    out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    return out;
}

std::string rfc3339_local_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return rfc3339_local(t);
}

Result<OpenProject> project_folder_create(const std::filesystem::path& chosen, std::string_view title) {
    if (!folder_name_given(chosen))
        return fail(Error("nama folder proyek kosong").wrap("Gagal membuat folder proyek"));
    const auto folder = project_folder_path_for(chosen);
    const auto db_file = folder / kDatabaseFileName;
    std::error_code ec;
    // Must come before anything is opened, because the cleanup on failure deletes the database
    // files and would take an existing project's with them. symlink_status doesn't follow links,
    // so a dangling link also counts as existing. A folder without a database file is accepted.
    if (std::filesystem::exists(std::filesystem::symlink_status(db_file, ec)))
        return fail("Proyek sudah ada di lokasi tersebut");

    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(file_failure(FileAction::create_folder, folder, ec).wrap("Gagal membuat folder proyek"));
    for (const char* sub : kProjectSubfolders) {
        std::filesystem::create_directories(folder / sub, ec);
        if (ec)
            return fail(file_failure(FileAction::create_folder, folder / sub, ec).wrap("Gagal membuat folder proyek"));
    }

    auto conn = db_open(db_file);
    if (!conn) {
        remove_database_files(db_file);
        return fail(std::move(conn).error());
    }
    OpenProject project{folder, std::move(*conn), ProjectPresence::announce(folder)};
    Status made = db_migrate(project.connection);
    if (made) made = write_defaults(project.connection, title);
    if (!made) {
        project_database_discard(std::move(project));
        return fail(std::move(made).error());
    }
    return project;
}

// Removes every topic, including ones the user added, not just the defaults.
Status project_topics_clear(db::Connection& conn) { return conn.exec(kTopicsDeleteAll); }

void project_database_discard(OpenProject&& project) {
    // Copied first, because the move below empties the project. The inner block then destroys it
    // before the files are deleted.
    const auto db_file = project.path / kDatabaseFileName;
    { OpenProject closing = std::move(project); }
    remove_database_files(db_file);
}

}  // namespace tk
