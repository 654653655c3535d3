/*
 * Swaps two environment variables on construction and puts them back on destruction, telling an
 * unset variable apart from an empty one.
 */
#include "support/scoped_home.h"

#include <cstdlib>

namespace tk::testing {

namespace {

std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

}  // namespace

// The old values are read in the initializer list, before setenv replaces them.
ScopedHome::ScopedHome() : old_home_(get("HOME")), old_xdg_(get("XDG_DATA_HOME")) {
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data_home().c_str(), 1);
}

ScopedHome::~ScopedHome() {
    restore("HOME", old_home_);
    restore("XDG_DATA_HOME", old_xdg_);
}

}  // namespace tk::testing
