/*
 * Writes the export as an XLSX workbook through libxlsxwriter. xlsx_export_write holds a database
 * snapshot and hands a writer to export_frame_run; the writer needs begin first, then taxon for
 * each record, and finish last. Taxon rows go to the first sheet as they come, while name and
 * media rows are collected in memory and written in finish. The library saves to a temporary path
 * when the workbook is closed, and the commit after that puts the file in place.
 */
#include "export/xlsx_export.h"

#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "db/connection.h"
#include "export/export_frame.h"
#include "export/flat_table.h"
#include "html/html_text.h"
#include "lib/atomic_write.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// The order of these columns must match the rows that taxon() pushes to name_rows_, since cells
// are placed by position alone.
constexpr std::array<const char*, 7> kNamesHeader = {"Entitas", "Nama", "Jenis", "Bahasa", "Daerah", "Author",
                                                     "Sumber"};
// Likewise tied by position to the rows pushed to media_rows_.
constexpr std::array<const char*, 7> kMediaHeader = {"Entitas",    "Berkas",  "Jenis",       "Keterangan",
                                                     "Pembuat",    "Lisensi", "Pemegang Hak"};

// Frees a workbook that was never closed, as happens when a step fails before finish. Closing
// frees the workbook itself, so this must not run after it.
struct WorkbookFree {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

Status xlsx_status(lxw_error err) {
    if (err == LXW_NO_ERROR) return {};
    return fail(fmt::format("Gagal menulis berkas XLSX: {}", lxw_strerror(err)));
}

// Keeps a reference to the options and a pointer to the topics, so both must outlive the writer.
// The format and the sheets belong to the workbook and become invalid once it is closed or freed.
class XlsxWriter : public ExportFrameWriter {
public:
    explicit XlsxWriter(const ExportOptions& options) : options_(options) {}

    bool flat() const override { return true; }

    Status begin(const std::vector<Topic>& topics, size_t) override {
        topics_ = &topics;
        // The library writes the whole package at close, to a name of ours
        // that becomes the destination only when it is complete.
        TK_ASSIGN(auto file, ReplacingFile::create(options_.dest));
        // The library opens the file itself by name, so only the path is needed from here on.
        TK_TRY(file.close_descriptor());
        file_.emplace(std::move(file));
        lxw_workbook* wb = workbook_new(file_->temp_path().c_str());
        if (!wb) return fail("Gagal membuat buku kerja XLSX");
        wb_.reset(wb);
        header_ = workbook_add_format(wb);
        format_set_bold(header_);
        format_set_pattern(header_, LXW_PATTERN_SOLID);
        format_set_bg_color(header_, 0xE6F2EA);
        entities_ = workbook_add_worksheet(wb, "Entitas");
        names_ = workbook_add_worksheet(wb, "Nama Lain");
        media_ = workbook_add_worksheet(wb, "Media");
        if (!entities_ || !names_ || !media_) return fail("Gagal membuat lembar XLSX");
        // Remembered for finish, which needs the width of the table for the autofilter.
        header_cols_ = flat_table_header(topics).size();
        TK_TRY(write_row(entities_, 0, flat_table_header(topics), header_, false));
        TK_TRY(write_row(names_, 0, std::vector<std::string>(kNamesHeader.begin(), kNamesHeader.end()), header_,
                         false));
        return write_row(media_, 0, std::vector<std::string>(kMediaHeader.begin(), kMediaHeader.end()), header_,
                         false);
    }

    Status taxon(size_t index, const ExportEntity& e) override {
        // Row 0 holds the header, so the taxon with index 0 lands in row 1.
        TK_TRY(write_row(entities_, row_index(index + 1), flat_table_row(e, *topics_), nullptr, true));
        const std::string& name = e.taxon.scientific_name;
        for (const auto& a : e.alt_names) {
            // The row of a name depends on how many came before it: if the first taxon has two
            // names they take rows 1 and 2, and the next taxon's start at row 3. Collecting them
            // makes the position in the vector the row number less one.
            name_rows_.push_back({name, a.name, a.name_type, a.language, a.region, a.authorship, a.source});
        }
        auto add_media = [&](const ExportMedia& m) {
            media_rows_.push_back({name, m.rel, m.media_type, html_to_text(m.caption), m.creator, m.license, m.rights});
        };
        // The taxon's own media come first, then those of its sections in section order, all under
        // the same scientific name.
        for (const auto& m : e.media) add_media(m);
        for (const auto& s : e.sections)
            for (const auto& m : s.media) add_media(m);
        return {};
    }

    Result<OrderedJson> finish(size_t count) override {
        // Without this guard, zero columns would wrap around in the subtraction below.
        if (header_cols_ > 0) {
            TK_TRY(xlsx_status(worksheet_autofilter(entities_, 0, 0, row_index(count),
                                                    static_cast<lxw_col_t>(header_cols_ - 1))));
        }
        // Keeps the header row and the first two columns in view while scrolling.
        worksheet_freeze_panes(entities_, 1, 2);
        TK_TRY(xlsx_status(worksheet_set_column(entities_, 1, 1, 30, nullptr)));
        for (size_t i = 0; i < name_rows_.size(); ++i) TK_TRY(write_row(names_, row_index(i + 1), name_rows_[i], nullptr, false));
        for (size_t i = 0; i < media_rows_.size(); ++i) TK_TRY(write_row(media_, row_index(i + 1), media_rows_[i], nullptr, false));
        // Cleared so that an error left by an earlier call is not taken for the reason the save
        // failed.
        errno = 0;
        // workbook_close frees the workbook even when it fails, so ownership is given up first;
        // otherwise the deleter would free it a second time.
        lxw_error err = workbook_close(wb_.release());
        // The library keeps the system's reason to itself; a full disk is
        // still the last thing the system said.
        if (err != LXW_NO_ERROR && (errno == ENOSPC || errno == EDQUOT))
            return fail(file_write_error(options_.dest, errno));
        TK_TRY(xlsx_status(err));
        TK_TRY(file_->commit(false));
        return export_count_path(options_, count);
    }

private:
    // Rows beyond the format's limit are refused by the writer itself; the
    // clamp only keeps the index from wrapping before it can say so.
    static lxw_row_t row_index(size_t i) {
        // LXW_ROW_MAX is a count, 1048576, and the last valid index is one less, so the clamped
        // value is itself out of range.
        return i > LXW_ROW_MAX ? static_cast<lxw_row_t>(LXW_ROW_MAX) : static_cast<lxw_row_t>(i);
    }

    // Empty cells are skipped but still count as a column, so later cells keep their place. With
    // `cut` off, a text goes to the library at full length and an error it returns ends the
    // export.
    Status write_row(lxw_worksheet* ws, lxw_row_t row, const std::vector<std::string>& cells, lxw_format* format,
                     bool cut) {
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].empty()) continue;
            // Checked before the cast, because lxw_col_t has 16 bits and a larger index would wrap
            // to a low column.
            if (c >= LXW_COL_MAX) return xlsx_status(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
            lxw_error err;
            // size() counts bytes, and a text never has more characters than bytes, so anything
            // within the limit here needs no cutting.
            if (cut && cells[c].size() > kXlsxCellMax) {
                const std::string head = utf8_prefix(cells[c], kXlsxCellMax);
                err = worksheet_write_string(ws, row, static_cast<lxw_col_t>(c), head.c_str(), format);
            } else {
                err = worksheet_write_string(ws, row, static_cast<lxw_col_t>(c), cells[c].c_str(), format);
            }
            TK_TRY(xlsx_status(err));
        }
        return {};
    }

    const ExportOptions& options_;
    // Set by begin and dereferenced in taxon.
    const std::vector<Topic>* topics_ = nullptr;
    std::optional<ReplacingFile> file_;  // dropped after the workbook, so a failure removes it
    std::unique_ptr<lxw_workbook, WorkbookFree> wb_;
    lxw_format* header_ = nullptr;
    lxw_worksheet* entities_ = nullptr;
    lxw_worksheet* names_ = nullptr;
    lxw_worksheet* media_ = nullptr;
    size_t header_cols_ = 0;
    std::vector<std::vector<std::string>> name_rows_;
    std::vector<std::vector<std::string>> media_rows_;
};

}  // namespace

Result<OrderedJson> xlsx_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    // Not used by name again; holding it until the return keeps all reads of the export on one
    // state of the database.
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(project.connection));
    XlsxWriter writer(options);
    return export_frame_run(project, options, job, true, writer);
}

}  // namespace tk
