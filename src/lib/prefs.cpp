#include "lib/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "lib/app_dir.h"
#include "lib/atomic_write.h"
#include "lib/file_error.h"
#include "lib/json_error.h"
#include "lib/secret_store.h"
#include "lib/user_file.h"

namespace tk {

namespace {

constexpr const char* kPrefsFileName = "prefs.json";

// The name set the file's duplicate check looks at: only the record's own
// keys matter, an unknown key may repeat like any skipped value.
const std::set<std::string>& known_keys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> s;
        const OrderedJson all = prefs_to_json(Prefs{});
        for (const auto& item : all.items()) s.insert(item.key());
        return s;
    }();
    return keys;
}

// Far beyond any real preferences file; a FIFO or device put in its place
// must not hold the start of the program.
constexpr uint64_t kPrefsFileMaxBytes = uint64_t{16} << 20;

Result<std::string> read_whole(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return fail("prefs.json adalah folder");
    return file_read(file, kPrefsFileMaxBytes);
}

// Keeps what a person or an older program left in an invalid prefs.json, so
// that overwriting it with valid preferences never destroys it. A copy is
// made by content; a file we may not read is kept by a second link.
Status keep_invalid_file(const std::filesystem::path& file) {
    std::error_code ec;
    auto st = std::filesystem::symlink_status(file, ec);
    if (ec || !std::filesystem::exists(st)) return {};
    if (auto text = read_whole(file); text && prefs_parse(*text)) return {};

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const auto dir = file.parent_path();
    std::filesystem::path aside;
    for (int n = 0;; ++n) {
        aside = dir / (n == 0 ? fmt::format("prefs-rusak-{}.json", stamp) : fmt::format("prefs-rusak-{}-{}.json", stamp, n));
        if (!std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) break;
    }
    if (std::filesystem::copy_file(file, aside, ec)) return {};
    std::filesystem::remove(aside, ec);
    std::filesystem::create_hard_link(file, aside, ec);
    if (!ec) return {};
    return fail(file_failure(FileAction::copy, file, ec).wrap("Gagal menyimpan salinan prefs.json yang tidak valid"));
}

// Owner-only: the preferences are the user's own business.
Status write_atomically(const std::filesystem::path& file, const std::string& text) {
    return file_write(file, text, WriteMode::durable, 0600);
}

// Copies through a temporary file that is linked into place, so a reader
// never sees half a copy and a prefs.json saved meanwhile is never replaced.
void copy_in_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto tmp = to.parent_path() / fmt::format(".{}.{}-kopi.tmp", to.filename().string(), ::getpid());
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    if (std::filesystem::copy_file(from, tmp, ec)) (void)::link(tmp.c_str(), to.c_str());
    std::filesystem::remove(tmp, ec);
}

KeychainEntry token_entry() { return {kKeyringService, kIucnTokenAccount}; }

Status token_store(std::string_view token) {
    if (auto w = secret_store().write(token_entry(), token); !w)
        return fail(Error("Token IUCN tidak disimpan: keyring sistem tidak dapat dipakai").caused_by(w.error().text()));
    return {};
}

// The token an older version left written in the file, if any.
std::string file_token(const std::filesystem::path& file) {
    auto text = read_whole(file);
    if (!text) return {};
    auto parsed = prefs_parse(*text);
    return parsed ? parsed->iucnToken : std::string();
}

Status file_save(std::filesystem::path file, const Prefs& p) {
    // A prefs.json that links elsewhere (a dotfiles folder) stays a link: the
    // file it points at is the one replaced.
    std::error_code ec;
    if (std::filesystem::is_symlink(file, ec)) {
        if (auto target = std::filesystem::canonical(file, ec); !ec) file = target;
    }
    TK_TRY(keep_invalid_file(file));
    return write_atomically(file, prefs_to_text(p));
}

}  // namespace

std::filesystem::path prefs_path() {
    const auto base = app_data_base();
    const auto dir = app_data_dir();
    const auto file = dir / kPrefsFileName;
    const auto former = base / kFormerAppIdentifier / kPrefsFileName;
    std::error_code ec;
    (void)std::filesystem::status(file, ec);
    if (ec) {
        std::error_code fec;
        (void)std::filesystem::status(former, fec);
        if (!fec) {
            std::filesystem::create_directories(dir, fec);
            copy_in_place(former, file);
        }
    }
    std::filesystem::create_directories(dir, ec);
    return file;
}

Prefs prefs_default() { return Prefs{}; }

// A non-finite number of the custom extent is written as null.
OrderedJson prefs_to_json(const Prefs& p) { return record_to_json(p); }

std::string prefs_to_text(const Prefs& p) { return json_dump_pretty(prefs_to_json(p)); }

Result<Prefs> prefs_from_json(const Json& value) {
    // The recent list holds project folders: a NUL byte would make the folder
    // opened from it another than the one listed, so it is first read as
    // paths, the key the record's list reads first.
    JsonFields paths(value, "Prefs");
    std::vector<std::filesystem::path> recent;
    paths.read("recent", recent);
    TK_TRY(paths.status());
    return record_from_json<Prefs>(value, "Prefs", record_fields(std::type_identity<Prefs>{}));
}

Result<Prefs> prefs_parse(std::string_view text) {
    // Nested objects may repeat their keys (they are skipped), so the check
    // looks only at the top level.
    int depth = 0;
    std::set<std::string> seen;
    std::vector<std::string> repeated;
    Json::parser_callback_t cb = [&](int, Json::parse_event_t ev, Json& parsed) {
        using E = Json::parse_event_t;
        if (ev == E::object_start) ++depth;
        else if (ev == E::object_end) --depth;
        else if (ev == E::key && depth == 1) {
            auto key = parsed.get<std::string>();
            if (!seen.insert(key).second) repeated.push_back(std::move(key));
        }
        return true;
    };
    TK_TRY(json_depth_check(text));
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), cb, true, false);
    } catch (const std::exception& e) {
        return fail(json_library_error(e));
    }
    TK_TRY(prefs_repeats_check(repeated));
    return prefs_from_json(value);
}

Status prefs_repeats_check(const std::vector<std::string>& repeated) {
    for (const auto& key : repeated)
        if (known_keys().count(key)) return fail(fmt::format("kunci `{}` muncul lebih dari sekali", key));
    return {};
}

// A token in the file is one an older version wrote: it moves to the
// keyring and leaves the file; while the keyring cannot take it, it stays
// where it is rather than being lost. The record never carries it.
Prefs prefs_load() {
    Prefs p;
    const auto file = prefs_path();
    if (auto text = read_whole(file); text) {
        if (auto parsed = prefs_parse(*text)) p = std::move(*parsed);
    }
    if (p.statusUrl == kStatusUrlFormer) p.statusUrl = kStatusUrlDefault;
    if (!p.iucnToken.empty()) {
        const std::string token = std::exchange(p.iucnToken, std::string());
        if (auto moved = token_store(token); moved) {
            (void)file_save(file, p);
        } else {
            // Said once per run; the token stays where it was.
            static std::atomic<bool> told{false};
            if (!told.exchange(true)) fmt::print(stderr, "Peringatan: {}\n", moved.error().text());
        }
    }
    return p;
}

// A token given in the record is new and goes to the keyring first; when
// the keyring cannot take it nothing is written and the failure says so.
// An empty token leaves the stored one as it is.
Status prefs_save(const Prefs& p) {
    const auto file = prefs_path();
    Prefs record = p;
    if (!record.iucnToken.empty()) {
        TK_TRY(token_store(std::exchange(record.iucnToken, std::string())));
    } else if (std::string left = file_token(file); !left.empty()) {
        // A token an older version wrote is moved now, or kept in the file
        // while the keyring cannot take it: saving never loses it.
        if (!token_store(left)) record.iucnToken = std::move(left);
    }
    return file_save(file, record);
}

}  // namespace tk
