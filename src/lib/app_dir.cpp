#include "lib/app_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace tk {

namespace {

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// HOME wins when set; otherwise the account database, which is what a
// process started without a login environment (a desktop launcher) has.
std::filesystem::path home_folder() {
    if (auto home = env_text("HOME"); !home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] != '\0')
        return found->pw_dir;
    return {};
}

std::filesystem::path temp_folder() {
    if (auto tmp = env_text("TMPDIR"); !tmp.empty()) return tmp;
    return "/tmp";
}

}  // namespace

std::filesystem::path app_data_base() {
    // A relative XDG_DATA_HOME is invalid by the base directory rules and
    // would make the folder depend on the working directory.
    if (std::filesystem::path xdg = env_text("XDG_DATA_HOME"); !xdg.empty() && xdg.is_absolute()) return xdg;
    if (auto home = home_folder(); !home.empty()) return home / ".local" / "share";
    return temp_folder();
}

std::filesystem::path app_data_dir() {
    auto dir = app_data_base() / kAppIdentifier;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace tk
