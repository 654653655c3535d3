// Opening addresses and files with the user's default applications. Only
// web, mail and telephone addresses and existing files or folders are opened,
// and never a file that would run as a program: the addresses come from the
// page, and the page shows data from imports and web services.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.h"

typedef struct _GtkWidget GtkWidget;

namespace tk {

struct OpenTarget {
    enum class Kind { url, path };
    Kind kind = Kind::url;
    std::string uri;             // what is handed to the desktop
    std::filesystem::path path;  // for Kind::path
};

// Checks an address or path before anything is opened.
Result<OpenTarget> opener_check(std::string_view target);

// True for a file the desktop would run instead of showing: executable
// permission, a program header, or a launcher's or script's extension.
bool opener_is_executable(const std::filesystem::path& file);

// Hands a checked target to the default application (main thread).
Status opener_launch(const OpenTarget& target, GtkWidget* parent);

// Shows the item selected in the file manager, or opens its folder when no
// file manager answers. Blocks up to a few seconds: call off the main thread.
Status opener_reveal(const std::filesystem::path& item);

}  // namespace tk
