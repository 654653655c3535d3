// The verbs that run in `tanakora-cli`: imports, exports, the online checks,
// maps and the MCP server, and the help, which names every verb's accepted
// values from the tables the features themselves use.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "export/common/export_options.h"
#include "lib/error.h"

namespace tk {

// Every body, the quick verbs' included.
std::span<const CliBody> cli_all_bodies();

// The help: every verb of the table with its arguments, options and
// accepted values.
std::string cli_help_text();

// The options of `ekspor <proyek> <format> <tujuan>`: the defaults with the
// format and destination as typed; `--template` id, `--per-takson` (one file
// per taxon) and `--takson` id (that taxon alone, one page, excluded or
// not). A `--takson` value that is no id is refused.
Result<ExportOptions> cli_export_options(const CliArgs& args);

// Checks one name online (no project, nothing cached) and prints the
// result as indented JSON. A name no service knows is a result; a service
// that could not answer fails after the result is printed, so a script
// sees it in the exit status.
Status cli_cek_nama(const std::string& source, const std::string& name);

// Fills the classification of every live taxon from the GBIF backbone
// (empty fields only) and prints the count, the time taken and the result.
Status cli_klasifikasi(const std::string& project);

// Imports an occurrence table with the roles its headers suggest (printed
// first, one line per recognised column) and the basis "PreservedSpecimen";
// prints the result as compact JSON with the taxon ids left out, and the
// seconds it took.
Status cli_impor_okurensi(const std::string& project, const std::string& file);

// Imports a table into the project with the suggested mapping (printed
// first, one line per column) in mode "merge", building the hierarchy and
// cleaning HTML; `remove_unused` deletes the topics left without content.
Status cli_impor(const std::string& project, const std::string& file, bool remove_unused);

// Fetches photos (iNaturalist, GBIF, Commons; six per taxon) and GBIF
// occurrences (at most 100 per taxon) for the named taxa and prints the
// result as compact JSON. A name without a taxon is a warning only.
Status cli_unduh_daring(const std::string& project, const std::vector<std::string>& names);

}  // namespace tk
