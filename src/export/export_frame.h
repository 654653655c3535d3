// The frame shared by the formats that write one taxon at a time into a
// table or a document: selection, topics, one bundle per taxon, progress,
// cancel and the result. The writers include this and the dispatcher
// includes the writers, so the frame lives apart from the dispatcher.
#pragma once

#include <cstddef>
#include <vector>

#include "db/project_folder.h"
#include "export/common/export_bundle.h"
#include "export/common/export_options.h"
#include "export/flat_table.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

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

// The result of the table and file formats: {"count": n, "path": dest}.
OrderedJson export_count_path(const ExportOptions& options, size_t count);

}  // namespace tk
