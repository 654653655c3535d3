// Points HOME and XDG_DATA_HOME at a fresh temporary folder for the life of
// the object, so that nothing a test does reaches the real home folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tk::testing {

class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::filesystem::path& home() const { return dir_.path(); }
    // $XDG_DATA_HOME: the folder the application folders live in.
    std::filesystem::path data_home() const { return dir_.path() / ".local" / "share"; }
    std::filesystem::path app_dir() const { return data_home() / "id.tanakora.app"; }

private:
    TempDir dir_;
    std::optional<std::string> old_home_;
    std::optional<std::string> old_xdg_;
};

}  // namespace tk::testing
