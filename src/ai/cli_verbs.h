// Verbs with bodies of their own: the project's statistics, the synthetic
// load generator, the timing probe of the search queries and the online
// check of one name.
#pragma once

#include <cstdint>
#include <string>

#include "lib/error.h"

namespace tk {

// Prints the dashboard statistics as indented JSON, keys sorted.
Status cli_info(const std::string& project);

// Fills the project with `count` synthetic species in one transaction and
// rebuilds the search index once at the end. Nothing of a failed run stays.
Status cli_isi_uji(const std::string& project, uint64_t count);

// Checks one name online (no project, nothing cached) and prints the
// result as indented JSON. A name no service knows, or an unreachable
// service, is reported inside the result: only a failed write fails.
Status cli_cek_nama(const std::string& source, const std::string& name);

// Fills the classification of every live taxon from the GBIF backbone
// (empty fields only) and prints the count, the time taken and the result.
Status cli_klasifikasi(const std::string& project);

// Times the list count and first page, a page in the middle and the global
// search for one text.
Status cli_cari(const std::string& project, const std::string& text);

}  // namespace tk
