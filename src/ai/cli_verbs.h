// Verbs with bodies of their own: the project's statistics, the synthetic
// load generator, the timing probe of the search queries, the online
// check of one name and the occurrence table import.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Imports an occurrence table with the roles its headers suggest (printed
// first, one line per recognised column) and the basis "PreservedSpecimen";
// prints the result as compact JSON with the taxon ids left out, and the
// seconds it took.
Status cli_impor_okurensi(const std::string& project, const std::string& file);

// Times the list count and first page, a page in the middle and the global
// search for one text.
Status cli_cari(const std::string& project, const std::string& text);

// Imports a table into the project with the suggested mapping (printed
// first, one line per column) in mode "merge", building the hierarchy and
// cleaning HTML; `remove_unused` deletes the topics left without content.
Status cli_impor(const std::string& project, const std::string& file, bool remove_unused);

// Fetches photos (iNaturalist, GBIF, Commons; six per taxon) and GBIF
// occurrences (at most 100 per taxon) for the named taxa and prints the
// result as compact JSON. A name without a taxon is a warning only.
Status cli_unduh_daring(const std::string& project, const std::vector<std::string>& names);

}  // namespace tk
