// Completing the higher classification of taxa from the GBIF backbone: the
// ranks above each taxon's own are copied into its empty fields (or all, on
// overwrite), a taxon without a parent is hung under its genus and family,
// and the same ranks pass up to its ancestors.
#pragma once

#include <cstdint>
#include <vector>

#include "db/connection.h"
#include "db/project_folder.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include <optional>

#include "repo/records.h"
#include "services/gbif_backbone.h"

namespace tk {

inline constexpr const char* kClassifyFillLabel = "Lengkapi klasifikasi";

// Copies the match's ranks above the taxon's own into it; true when any
// field changed. A rank below genus (or unknown) is below all six levels.
bool classification_fill_fields(bool overwrite, Taxon& taxon, const BackboneMatch& match);

// Look-ups that failed (no network, a service error, an unreadable answer)
// rather than found nothing: the answer counts both as not found, a caller
// that must tell a script the service was out of reach asks for these.
struct ClassifyFillFailures {
    size_t count = 0;
    std::optional<Error> first;
};

// Saves taxon by taxon (no transaction: a cancel keeps what was saved, and
// its failure says how many) and rebuilds the search index at the end.
// Answers {"filled", "notFound", "unchanged"}.
Result<OrderedJson> classify_fill_run(db::Connection& conn, const std::vector<int64_t>& ids, bool overwrite,
                                      JobCtx& ctx, ClassifyFillFailures* failures = nullptr);

}  // namespace tk
