// Whether another program has the same project open: the desktop window of
// another instance, the command line or the MCP server. Each opener holds a
// shared lock on a small file in the project folder for as long as it keeps
// the project; the engine keeps both programs' writes correct, and this only
// lets each say that the other is there. Record locks belong to a process
// (and closing any descriptor of the file drops them all), so a process
// keeps one descriptor per folder, shared by its openings, and a second
// opening inside the same program does not count as another.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tk {

inline constexpr const char* kPresenceFileName = ".tanakora-terbuka";

class ProjectPresence {
public:
    ProjectPresence() = default;
    // Announces this program in `folder`; a folder it cannot write in leaves
    // the presence empty (nothing is then told either way).
    static ProjectPresence announce(const std::filesystem::path& folder);

    // The process id of another program holding the project, if any.
    std::optional<pid_t> other() const;

    struct Held;

private:
    std::shared_ptr<Held> held_;
};

// The sentence telling that another program holds the project, naming it
// when its process can be read; empty when none does.
std::string project_presence_text(const ProjectPresence& presence);

}  // namespace tk
