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

#include <fmt/format.h>

#include "lib/app_dir.h"
#include "lib/user_file.h"

namespace tk {

namespace {

constexpr const char* kPrefsFileName = "prefs.json";

std::string os_message(int err) { return std::system_category().message(err); }

// Descriptions in the words the IPC argument decoding uses, since prefs_set
// passes them on inside its invalid-arguments message.
std::string wrong_type(const char* key, std::string_view expected, const Json& v) {
    const std::string got = (v.is_number_integer() && !v.is_number_unsigned()) ? std::to_string(v.get<int64_t>())
                                                                               : json_type_name(v);
    return fmt::format("kolom `{}`: diharapkan {}, bukan {}", key, expected, got);
}

Result<std::string> want_text(const Json& v, const char* key) {
    if (!v.is_string()) return fail(wrong_type(key, "teks", v));
    return v.get<std::string>();
}

Result<bool> want_bool(const Json& v, const char* key) {
    if (!v.is_boolean()) return fail(wrong_type(key, "boolean", v));
    return v.get<bool>();
}

Result<uint64_t> want_u64(const Json& v, const char* key) {
    if (auto u = json_as_uint(v)) return *u;
    return fail(wrong_type(key, "bilangan bulat tak negatif", v));
}

Result<uint32_t> want_u32(const Json& v, const char* key) {
    auto u = json_as_uint(v);
    if (u && *u <= 0xFFFFFFFFull) return static_cast<uint32_t>(*u);
    if (u) return fail(fmt::format("kolom `{}`: bilangan {} di luar jangkauan", key, *u));
    return fail(wrong_type(key, "bilangan bulat tak negatif", v));
}

Result<std::vector<std::string>> want_text_list(const Json& v, const char* key) {
    if (!v.is_array()) return fail(wrong_type(key, "larik teks", v));
    std::vector<std::string> out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string()) return fail(fmt::format("kolom `{}`: elemen {}: diharapkan teks, bukan {}", key, i, json_type_name(v[i])));
        out.push_back(v[i].get<std::string>());
    }
    return out;
}

// The recent list holds project folders: a NUL byte would make the folder
// opened from it another than the one listed.
Result<std::vector<std::string>> want_path_list(const Json& v, const char* key) {
    TK_ASSIGN(auto out, want_text_list(v, key));
    for (size_t i = 0; i < out.size(); ++i) {
        if (auto ok = path_text_check(out[i]); !ok)
            return fail(fmt::format("kolom `{}`: elemen {}: {}", key, i, ok.error().text()));
    }
    return out;
}

Result<std::array<double, 4>> want_extent(const Json& v, const char* key) {
    if (!v.is_array() || v.size() != 4) return fail(fmt::format("kolom `{}`: diharapkan larik empat bilangan", key));
    std::array<double, 4> out{};
    for (size_t i = 0; i < 4; ++i) {
        if (!v[i].is_number()) return fail(fmt::format("kolom `{}`: diharapkan larik empat bilangan", key));
        out[i] = v[i].get<double>();
    }
    return out;
}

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
    auto text = user_file_read(file, kPrefsFileMaxBytes);
    if (!text) return fail(std::move(text).error().wrap(fmt::format("Gagal membaca {}", file.string())));
    return text;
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
    return fail(Error(ec.message()).wrap("Gagal menyimpan salinan prefs.json yang tidak valid"));
}

Status write_atomically(const std::filesystem::path& file, const std::string& text) {
    static std::atomic<uint64_t> counter{0};
    const auto tmp = file.parent_path() /
                     fmt::format(".{}.{}-{}.tmp", file.filename().string(), ::getpid(), counter.fetch_add(1));
    // Owner-only: the file carries the user's service token.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_message(errno));
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(os_message(err));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must be on disk before the rename makes it the file, or a
    // crash could leave an empty prefs.json where a good one stood.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail(os_message(err));
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail(os_message(err));
    }
    return {};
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

OrderedJson prefs_to_json(const Prefs& p) {
    OrderedJson j = OrderedJson::object();
    j["recent"] = p.recent;
    j["backupOnOpen"] = p.backupOnOpen;
    j["backupKeep"] = p.backupKeep;
    j["backupIntervalMin"] = p.backupIntervalMin;
    j["theme"] = p.theme;
    j["palette"] = p.palette;
    j["defaultAuthor"] = p.defaultAuthor;
    j["iucnToken"] = p.iucnToken;
    j["wsTimeoutSec"] = p.wsTimeoutSec;
    j["nameSourcePlants"] = p.nameSourcePlants;
    j["nameSourceAnimals"] = p.nameSourceAnimals;
    j["mapExtent"] = p.mapExtent;
    OrderedJson extent = OrderedJson::array();
    for (double d : p.mapCustom) extent.push_back(d);  // non-finite values are written as null
    j["mapCustom"] = extent;
    j["editorFontSize"] = p.editorFontSize;
    j["statusUrl"] = p.statusUrl;
    j["aiProvider"] = p.aiProvider;
    j["aiModelAnthropic"] = p.aiModelAnthropic;
    j["aiModelOpenai"] = p.aiModelOpenai;
    j["aiModelGemini"] = p.aiModelGemini;
    j["aiLocalUrl"] = p.aiLocalUrl;
    j["aiModelLocal"] = p.aiModelLocal;
    j["updateCheck"] = p.updateCheck;
    return j;
}

std::string prefs_to_text(const Prefs& p) { return json_dump_pretty(prefs_to_json(p)); }

Result<Prefs> prefs_from_json(const Json& value) {
    if (!value.is_object()) return fail(fmt::format("diharapkan objek, bukan {}", json_type_name(value)));
    Prefs p;
    for (const auto& [key, v] : value.items()) {
        const char* k = key.c_str();
        if (key == "recent") { TK_ASSIGN(p.recent, want_path_list(v, k)); }
        else if (key == "backupOnOpen") { TK_ASSIGN(p.backupOnOpen, want_bool(v, k)); }
        else if (key == "backupKeep") { TK_ASSIGN(p.backupKeep, want_u64(v, k)); }
        else if (key == "backupIntervalMin") { TK_ASSIGN(p.backupIntervalMin, want_u64(v, k)); }
        else if (key == "theme") { TK_ASSIGN(p.theme, want_text(v, k)); }
        else if (key == "palette") { TK_ASSIGN(p.palette, want_text(v, k)); }
        else if (key == "defaultAuthor") { TK_ASSIGN(p.defaultAuthor, want_text(v, k)); }
        else if (key == "iucnToken") { TK_ASSIGN(p.iucnToken, want_text(v, k)); }
        else if (key == "wsTimeoutSec") { TK_ASSIGN(p.wsTimeoutSec, want_u64(v, k)); }
        else if (key == "nameSourcePlants") { TK_ASSIGN(p.nameSourcePlants, want_text(v, k)); }
        else if (key == "nameSourceAnimals") { TK_ASSIGN(p.nameSourceAnimals, want_text(v, k)); }
        else if (key == "mapExtent") { TK_ASSIGN(p.mapExtent, want_text(v, k)); }
        else if (key == "mapCustom") { TK_ASSIGN(p.mapCustom, want_extent(v, k)); }
        else if (key == "editorFontSize") { TK_ASSIGN(p.editorFontSize, want_u32(v, k)); }
        else if (key == "statusUrl") { TK_ASSIGN(p.statusUrl, want_text(v, k)); }
        else if (key == "aiProvider") { TK_ASSIGN(p.aiProvider, want_text(v, k)); }
        else if (key == "aiModelAnthropic") { TK_ASSIGN(p.aiModelAnthropic, want_text(v, k)); }
        else if (key == "aiModelOpenai") { TK_ASSIGN(p.aiModelOpenai, want_text(v, k)); }
        else if (key == "aiModelGemini") { TK_ASSIGN(p.aiModelGemini, want_text(v, k)); }
        else if (key == "aiLocalUrl") { TK_ASSIGN(p.aiLocalUrl, want_text(v, k)); }
        else if (key == "aiModelLocal") { TK_ASSIGN(p.aiModelLocal, want_text(v, k)); }
        else if (key == "updateCheck") { TK_ASSIGN(p.updateCheck, want_bool(v, k)); }
    }
    return p;
}

Result<Prefs> prefs_parse(std::string_view text) {
    // Nested objects may repeat their keys (they are skipped), so the check
    // looks only at the top level.
    int depth = 0;
    std::set<std::string> seen;
    std::string repeated;
    Json::parser_callback_t cb = [&](int, Json::parse_event_t ev, Json& parsed) {
        using E = Json::parse_event_t;
        if (ev == E::object_start) ++depth;
        else if (ev == E::object_end) --depth;
        else if (ev == E::key && depth == 1) {
            auto key = parsed.get<std::string>();
            if (known_keys().count(key) && !seen.insert(key).second && repeated.empty()) repeated = key;
        }
        return true;
    };
    TK_TRY(json_depth_check(text));
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), cb, true, false);
    } catch (const std::exception&) {
        return fail("JSON tidak valid");
    }
    if (!repeated.empty()) return fail(fmt::format("kunci `{}` muncul lebih dari sekali", repeated));
    return prefs_from_json(value);
}

Prefs prefs_load() {
    Prefs p;
    if (auto text = read_whole(prefs_path()); text) {
        if (auto parsed = prefs_parse(*text)) p = std::move(*parsed);
    }
    if (p.statusUrl == kStatusUrlFormer) p.statusUrl = kStatusUrlDefault;
    return p;
}

Status prefs_save(const Prefs& p) {
    auto file = prefs_path();
    // A prefs.json that links elsewhere (a dotfiles folder) stays a link: the
    // file it points at is the one replaced.
    std::error_code ec;
    if (std::filesystem::is_symlink(file, ec)) {
        if (auto target = std::filesystem::canonical(file, ec); !ec) file = target;
    }
    TK_TRY(keep_invalid_file(file));
    return write_atomically(file, prefs_to_text(p));
}

}  // namespace tk
