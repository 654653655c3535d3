// Checking many names against the reference services and writing back what
// the user chose: the parallel run over project taxa (which records each
// taxon's check status), the check of a pasted list (which writes nothing),
// applying results to their taxa and adding the names that are new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "repo/name_check.h"

namespace tk {

inline constexpr const char* kNamesCheckLabel = "Cek nama ilmiah";
inline constexpr const char* kNamesCheckTextLabel = "Cek daftar nama";
// The services spend most of a check waiting; this many look-ups overlap.
inline constexpr size_t kNameCheckWorkers = 4;

// The stored status a verdict gives; empty for "error", which stores nothing.
std::string name_check_status_of(std::string_view verdict);

// Checks the taxa of `ids` (trashed ones included), in that order, each
// worker on its own connection to the project's database; then stores
// every status but those of errors in one transaction on `project`'s
// connection. An id that names no taxon fails the run with "Entitas tidak
// ditemukan" before any request; a cancel fails it with nothing written.
// `workers` is only ever changed by measurements.
Result<std::vector<NameCheck>> names_check_run(OpenProject& project, const std::vector<int64_t>& ids,
                                               std::string_view source, JobCtx& ctx,
                                               size_t workers = kNameCheckWorkers);

// The job bodies: results as a JSON array of NameCheck.
Result<OrderedJson> names_check_job(OpenProject& project, const std::vector<int64_t>& ids,
                                    const std::string& source, JobCtx& ctx);
// One result per non-empty (trimmed) line, in order; a name that equals a
// live taxon's carries its id. Writes nothing but the web-service cache.
Result<OrderedJson> names_check_text_job(OpenProject& project, const std::vector<std::string>& names,
                                         const std::string& source, JobCtx& ctx);

// Applies every result in one transaction (joining an open one); the first
// failure undoes them all. Answers the number of results given.
Result<int64_t> names_apply(db::Connection& conn, const std::vector<NameCheck>& results,
                            const ApplyOptions& options);

// Creates a taxon for every result without a taxon id whose name no live
// taxon has yet, under its family and genus, then applies the result's
// synonyms and classification to it; all in one transaction. Answers the
// number of taxa created.
Result<int64_t> names_add_new(db::Connection& conn, const std::vector<NameCheck>& results);

}  // namespace tk
