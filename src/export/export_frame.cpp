/*
 * Drives a writer through one export: begin once, then one call per selected taxon in order, then
 * finish. Taxa are loaded one at a time, so the whole selection is never held as bundles. An empty
 * selection still runs begin and finish, while a cancel or a failure returns at once without
 * calling finish.
 */
#include "export/export_frame.h"

#include "repo/topics.h"

namespace tk {

Result<OrderedJson> export_frame_run(OpenProject& project, const ExportOptions& options, JobCtx& job,
                                     bool drop_excluded_topics, ExportFrameWriter& writer) {
    TK_ASSIGN(auto ids, export_taxa_select(project, options));
    TK_ASSIGN(auto topics, topics_load(project.connection));
    if (drop_excluded_topics && !options.include_excluded) {
        // Has to happen before begin and before the reader is opened, since both take their topic
        // columns from this list.
        std::erase_if(topics, [](const Topic& t) { return t.excluded; });
    }
    const size_t n = ids.size();
    TK_TRY(writer.begin(topics, n));
    if (writer.rows_only()) {
        // The reader keeps a pointer to topics, so the list must not change or go away while rows
        // are read.
        TK_ASSIGN(auto reader, FlatRowReader::open(project.connection, topics, options));
        for (size_t i = 0; i < n; ++i) {
            TK_TRY(job_checkpoint(job));
            TK_ASSIGN(auto row, reader.row(ids[i]));
            // Cell 1 of a row is the scientific name, by the fixed column order of the flat table.
            job_progress(job, i, n, row[1]);
            TK_TRY(writer.row(i, row));
        }
        return writer.finish(n);
    }
    for (size_t i = 0; i < n; ++i) {
        TK_TRY(job_checkpoint(job));
        // The writer's flat answer picks the loader, so a table does not pay for relations it
        // cannot show.
        TK_ASSIGN(auto entity, writer.flat() ? export_entity_load_flat(project, ids[i], options, topics)
                                             : export_entity_load(project, ids[i], options, topics));
        job_progress(job, i, n, entity.taxon.scientific_name);
        TK_TRY(writer.taxon(i, entity));
    }
    return writer.finish(n);
}

OrderedJson export_count_path(const ExportOptions& options, size_t count) {
    OrderedJson j = OrderedJson::object();
    j["count"] = count;
    j["path"] = options.dest;
    return j;
}

}  // namespace tk
