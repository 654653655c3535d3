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

namespace {

// One decimal number: a sign, digits with at most one point, an exponent.
bool number_token(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0, points = 0;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') ++digits;
        else if (t[i] == '.' && ++points == 1) continue;
        else break;
    }
    if (digits == 0 || points > 1) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == from) return false;
    }
    return i == t.size();
}

// Numbers separated by blanks, commas or semicolons ("-6.2, 106.8", a
// decimal comma "-6,5"): what numbers and coordinates look like. A
// spreadsheet runs none of these.
bool numbers_only(std::string_view cell) {
    bool any = false;
    for (size_t i = 0; i <= cell.size();) {
        const size_t end = std::min(cell.find_first_of(" ,;", i), cell.size());
        const std::string_view token = cell.substr(i, end - i);
        if (!token.empty()) {
            if (!number_token(token)) return false;
            any = true;
        }
        i = end + 1;
    }
    return any;
}

}  // namespace

bool csv_cell_is_formula(std::string_view cell) {
    if (cell.empty()) return false;
    switch (cell.front()) {
        case '=':
        case '@':
        case '\t':
        case '\r':
            return true;
        case '+':
        case '-':
            return !numbers_only(cell);
        default:
            return false;
    }
}

std::string csv_cell_safe(std::string_view cell) {
    if (!csv_cell_is_formula(cell)) return std::string(cell);
    return "'" + std::string(cell);
}

void csv_field_append(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

Result<OrderedJson> csv_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(project.connection));
    CsvWriter writer(options);
    return export_frame_run(project, options, job, true, writer);
}

}  // namespace tk
