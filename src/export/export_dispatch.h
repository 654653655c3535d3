// The export dispatcher: one call runs one export of an open project as its
// options describe it. It checks the destination and finds the writer of
// the format in one table (adding a format is one row there). The writers
// that write one taxon at a time run in the frame of export/export_frame.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "db/project_folder.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

inline constexpr const char* kExportNoDest = "Lokasi tujuan belum dipilih";

// A writer gets the open project, the options and the job; its result (an
// `ExportResult` object) or its failure is the export's.
using ExportWriteFn = Result<OrderedJson> (*)(OpenProject& project, const ExportOptions& options, JobCtx& job);

// One format: what the export screen calls it, whether it writes a file or
// a folder, and the extension of the file (none for a folder). The screen
// keeps a copy of these; a test holds it to this table.
struct ExportWriter {
    std::string_view format;
    std::string_view label;
    std::string_view target;  // "file" | "folder"
    std::string_view ext;
    ExportWriteFn write;
};

// Every format the dispatcher knows, the nine of the export screen.
std::span<const ExportWriter> export_writers();
// Their ids, in the table's order.
std::vector<std::string_view> export_format_ids();

// Runs one export on the caller's thread. Fails with "Lokasi tujuan belum
// dipilih" for a blank destination (tested first), "Format ekspor tidak
// dikenal: {}" for any other format than the nine, or the writer's failure.
Result<OrderedJson> export_execute(OpenProject& project, const ExportOptions& options, JobCtx& job);

// Removes what exports killed before they could finish left at `dest`: the
// temporary files and folders beside it and, for a folder, inside it.
void export_leftovers_remove(const std::filesystem::path& dest);

}  // namespace tk
