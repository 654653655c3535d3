// The verbs `tanakora` runs itself: those that need only the project store,
// so that they start as fast as a bare SQLite process. Nothing here may
// reach the media, export, online or import code, whose libraries the quick
// program does not load (tests/cli/cli_programs_test.cpp checks what it links).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/cli.h"
#include "lib/error.h"

namespace tk {

// contoh, info, isi-uji, cari and --version.
std::span<const CliBody> cli_quick_bodies();

// Prints the dashboard statistics as indented JSON, keys sorted.
Status cli_info(const std::string& project);

// Fills the project with `count` synthetic species in one transaction and
// rebuilds the search index once at the end. Nothing of a failed run stays.
Status cli_isi_uji(const std::string& project, uint64_t count);

// Times the list count and first page, a page in the middle and the global
// search for one text.
Status cli_cari(const std::string& project, const std::string& text);

}  // namespace tk
