/*
 * Writes the flat table row by row as CSV through one ExportFile. export_frame_run drives
 * CsvWriter: begin must come first, since it opens the file and stores the topics that taxon later
 * reads, and finish closes the file before the count and path are returned. Entities turned into
 * rows and ready-made rows meet in write_row, which builds each line in one reused buffer.
 */
#include "export/csv_export.h"

#include <algorithm>
#include <optional>

#include "db/connection.h"
#include "export/common/export_file.h"
#include "export/export_frame.h"
#include "export/flat_table.h"

namespace tk {

namespace {

class CsvWriter : public ExportFrameWriter {
public:
    explicit CsvWriter(const ExportOptions& options) : options_(options) {}

    bool flat() const override { return true; }
    bool rows_only() const override { return true; }

    Status begin(const std::vector<Topic>& topics, size_t) override {
        // Kept as a pointer, so the caller's topic list must stay alive and in place until the
        // last taxon call.
        topics_ = &topics;
        TK_ASSIGN(auto file, ExportFile::create(options_.dest));
        file_.emplace(std::move(file));
        FlatRow header = flat_table_header(topics);
        // The mark belongs to the first cell only and never causes quoting.
        header.front().insert(0, "\xEF\xBB\xBF");
        return write_row(header);
    }

    Status taxon(size_t, const ExportEntity& entity) override {
        return write_row(flat_table_row(entity, *topics_));
    }
    Status row(size_t, const FlatRow& row) override { return write_row(row); }

    Result<OrderedJson> finish(size_t count) override {
        TK_TRY(file_->close());
        file_.reset();
        return export_count_path(options_, count);
    }

private:
    Status write_row(const FlatRow& row) {
        line_.clear();
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) line_ += ',';
            if (csv_cell_is_formula(row[i])) csv_field_append(line_, csv_cell_safe(row[i]));
            else csv_field_append(line_, row[i]);
        }
        line_ += '\n';
        return file_->write(line_);
    }

    const ExportOptions& options_;
    const std::vector<Topic>* topics_ = nullptr;
    std::optional<ExportFile> file_;
    std::string line_;
};

}  // namespace

void csv_field_append(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        // Inner quotes are doubled: the field a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

Result<OrderedJson> csv_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    // Held until the function returns, so that the reads on this connection see one state of the
    // database while a long export runs.
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(project.connection));
    CsvWriter writer(options);
    return export_frame_run(project, options, job, true, writer);
}

}  // namespace tk
