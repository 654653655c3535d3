// The export dispatcher: one call runs one export of an open project as its
// options describe it. It checks the destination, finds the writer of the
// format in one table (adding a format is one row there) and, for the
// formats that write one taxon at a time into a table or a document, runs
// the shared frame: selection, topics, one bundle per taxon, progress,
// cancel and the result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "db/project_folder.h"
#include "export/export_bundle.h"
#include "export/export_options.h"
#include "export/flat_table.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

inline constexpr const char* kExportNoDest = "Lokasi tujuan belum dipilih";
inline constexpr const char* kExportNothingSelected = "Tidak ada entitas untuk diekspor";

// A writer gets the open project, the options and the job; its result (an
// `ExportResult` object) or its failure is the export's.
using ExportWriteFn = Result<OrderedJson> (*)(OpenProject& project, const ExportOptions& options, JobCtx& job);

struct ExportWriter {
    std::string_view format;
    ExportWriteFn write;
};

// Every format the dispatcher knows, the nine of the export screen.
std::span<const ExportWriter> export_writers();

// Runs one export on the caller's thread. Fails with "Lokasi tujuan belum
// dipilih" for a blank destination (tested first), "Format ekspor tidak
// dikenal: {}" for any other format than the nine, or the writer's failure.
Result<OrderedJson> export_execute(OpenProject& project, const ExportOptions& options, JobCtx& job);

// The part of a frame format that writes: it is told the exported topics and
// the number of taxa before the first bundle, then gets each bundle in
// selection order, and finally makes the result.
class ExportFrameWriter {
public:
    virtual ~ExportFrameWriter() = default;
    // A table shows no relations of a taxon (export_entity_load_flat).
    virtual bool flat() const { return false; }
    // A writer of the table alone gets its rows (`FlatRowReader`) through
    // `row` instead of bundles through `taxon`.
    virtual bool rows_only() const { return false; }
    virtual Status row(size_t, const FlatRow&) { return {}; }
    virtual Status begin(const std::vector<Topic>& topics, size_t count) = 0;
    virtual Status taxon(size_t index, const ExportEntity& entity) = 0;
    virtual Result<OrderedJson> finish(size_t count) = 0;
};

// The shared frame. With `drop_excluded_topics` the topics marked excluded
// are left out of the list (unless the options include them), because that
// list fixes the columns of a table.
Result<OrderedJson> export_frame_run(OpenProject& project, const ExportOptions& options, JobCtx& job,
                                     bool drop_excluded_topics, ExportFrameWriter& writer);

// Removes what exports killed before they could finish left at `dest`: the
// temporary files and folders beside it and, for a folder, inside it.
void export_leftovers_remove(const std::filesystem::path& dest);

// The result of the table and file formats: {"count": n, "path": dest}.
OrderedJson export_count_path(const ExportOptions& options, size_t count);

}  // namespace tk
