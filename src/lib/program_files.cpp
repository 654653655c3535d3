/*
 * Locates companion programs and run-time files by reading the running program's own link and
 * testing whether its folder fits the installed layout. When it does, paths are built from the
 * installation prefix; otherwise they come from the program's own folder or the source checkout.
 * Nothing is cached, so each lookup reads the link again. The hand-over uses the same lookup
 * twice, for the file to execute and for the name it passes on.
 */
#include "lib/program_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/install_layout.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

// Whether `dir` ends with the relative path `tail`, folder by folder; the
// prefix is what comes before.
std::optional<fs::path> strip_tail(const fs::path& dir, const fs::path& tail) {
    // Comparing whole components keeps "/opt/sbin" from matching the tail "bin". For
    // "/usr/local/bin" the parts are "/", "usr", "local", "bin", which leaves "/usr/local". A tail
    // as long as the path is refused because no prefix would remain.
    std::vector<fs::path> parts(dir.begin(), dir.end()), tail_parts(tail.begin(), tail.end());
    if (tail_parts.empty() || tail_parts.size() >= parts.size()) return std::nullopt;
    for (size_t i = 0; i < tail_parts.size(); ++i)
        if (parts[parts.size() - tail_parts.size() + i] != tail_parts[i]) return std::nullopt;
    fs::path prefix;
    for (size_t i = 0; i + tail_parts.size() < parts.size(); ++i) prefix /= parts[i];
    return prefix;
}

}  // namespace

std::optional<fs::path> program_self_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

std::optional<fs::path> install_prefix_of(const fs::path& program) {
    const fs::path dir = program.parent_path().lexically_normal();
    const std::string name = program.filename().string();
    // Only a program in its own installed place says which prefix it is in:
    // the command in bin, the other two in the program folder.
    if (name == kFrontProgram) return strip_tail(dir, TK_LAYOUT_BINDIR);
    if (name == kVerbsProgram || name == kDesktopProgram) return strip_tail(dir, TK_LAYOUT_PROGRAM_DIR);
    return std::nullopt;
}

fs::path program_sibling_path(std::string_view name) {
    const fs::path self = program_self_path().value_or(fs::path());
    if (auto prefix = install_prefix_of(self)) {
        const fs::path& dir = name == kFrontProgram ? TK_LAYOUT_BINDIR : TK_LAYOUT_PROGRAM_DIR;
        return *prefix / dir / name;
    }
    return self.parent_path() / name;
}

fs::path typst_tool_dir() {
    // A variable set to empty text counts as unset.
    if (const char* env = std::getenv("TK_TYPST_DIR"); env && *env) return env;
    if (auto self = program_self_path())
        if (auto prefix = install_prefix_of(*self)) return *prefix / TK_LAYOUT_DATA_DIR / "typst";
    return TK_LAYOUT_SOURCE_TYPST_DIR;
}

Status program_hand_over(std::string_view name, int argc, char** argv) {
    const fs::path target = program_sibling_path(name);
    // args keeps a pointer into this string, so it must live until execv.
    const std::string front = program_sibling_path(kFrontProgram).string();
    std::vector<char*> args;
    args.push_back(const_cast<char*>(front.c_str()));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(target.c_str(), args.data());
    // Saved first, because building the message could change errno.
    const int e = errno;
    return fail(fmt::format("Program {} tidak dapat dijalankan: {}", target.string(), std::strerror(e)));
}

}  // namespace tk
