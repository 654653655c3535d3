#include "import/sheet_cursor.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "import/delimited_stream.h"
#include "import/rows_ahead.h"
#include "import/sheet_read.h"
#include "import/table_text.h"
#include "import/workbook.h"
#include "lib/unicode.h"
#include "lib/user_file_stream.h"

namespace tk {

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// The first line waits for its line feed (the delimiter comes from it) up to
// this size; a longer one (a file whose lines end in CR alone) has its rows
// counted in a second reading instead.
constexpr size_t kSniffHoldMax = kBlockBytes;

// The byte-order marks a file begins with, however many and wherever the
// blocks split them, are no part of the text.
class BomSkip {
public:
    template <class Emit>
    Status pass(std::string_view block, Emit&& emit) {
        if (done_) return emit(block);
        for (size_t i = 0; i < block.size(); ++i) {
            held_.push_back(block[i]);
            if (!kBom.starts_with(held_)) {
                done_ = true;
                const std::string held = std::move(held_);
                TK_TRY(emit(std::string_view(held)));
                return emit(block.substr(i + 1));
            }
            if (held_.size() == kBom.size()) held_.clear();
        }
        return {};
    }
    template <class Emit>
    Status end(Emit&& emit) {
        if (done_ || held_.empty()) return {};
        done_ = true;
        return emit(std::string_view(held_));
    }

private:
    bool done_ = false;
    std::string held_;
};

Error cannot_read(const std::string& path, Error cause) { return std::move(cause).wrap(fmt::format("Gagal membaca {}", path)); }

}  // namespace

struct SheetCursor::Impl {
    std::vector<std::string> sheets;
    std::string sheet;
    uint64_t rows = 0;
    std::string path;
    std::string wanted_sheet;
    size_t row_max = kDelimitedRowMaxBytes;

    // A table read whole, handed out row by row.
    std::vector<std::vector<std::string>> whole;
    size_t at = 0;
    // A table given in memory, handed out by copy so a rewind finds it whole.
    std::optional<std::vector<std::vector<std::string>>> held;

    // A workbook sheet whose reader parses as the cells are taken: the used
    // rectangle is known from a first reading, the rows are made one at a
    // time from a second.
    std::optional<WorkbookSheet> book;
    bool book_streamed = false;
    std::unique_ptr<SheetCells> cells;
    uint32_t top = 0, left = 0;
    uint64_t width = 0;
    uint64_t given = 0;                 // rows handed out
    std::optional<WorkbookCell> ahead;  // the first cell of a later row
    bool cells_ended = false;

    // To the first row: the file opened (again) for reading, or, for the
    // first reading of a workbook sheet, the cells of the survey gone back
    // over the part they hold.
    Status start(std::unique_ptr<SheetCells> reread = nullptr);

    Error book_failure(Error cause) const { return workbook_sheet_failure(*book, path, std::move(cause)); }
    Error changed() const { return book_failure(Error("berkas berubah selama dibaca")); }

    Result<bool> book_next(std::vector<std::string>& row) {
        if (given >= rows) return false;
        const uint64_t at_row = top + given;
        row.assign(width, std::string());
        for (;;) {
            if (!ahead && !cells_ended) {
                WorkbookCell cell;
                auto more = cells->next(cell);
                if (!more) return fail(book_failure(std::move(more).error()));
                if (*more) ahead = std::move(cell);
                else cells_ended = true;
            }
            if (!ahead || ahead->row > at_row) break;
            // The first reading found the cells in row order and inside
            // this rectangle; anything else was written since.
            if (ahead->row < at_row || ahead->col < left || ahead->col - left >= width) return fail(changed());
            row[ahead->col - left] = std::move(ahead->text);
            ahead.reset();
        }
        ++given;
        if (given == rows && ahead) return fail(changed());
        return true;
    }

    // A text file decoded and parsed block by block.
    bool streamed = false;
    std::optional<UserFileStream> in;
    char delimiter = ',';
    std::optional<DelimitedStream> parser;
    BomSkip bom;
    TableTextDecoder decoder;
    uint64_t stray = 0;  // the foreign bytes the first reading found
    std::string encoding_notice;
    std::string block;
    bool ended = false;

    Status feed(std::string_view text) { return parser->feed(text); }

    // Reads the next block into the parser; false at the end of the file.
    Result<bool> read_block() {
        block.resize(kBlockBytes);
        auto n = in->read(block.data(), block.size());
        if (!n) return fail(cannot_read(path, std::move(n).error()));
        block.resize(*n);
        auto fed = [this](std::string_view t) { return feed(t); };
        if (*n == 0) {
            Status done = bom.pass(decoder.finish(), fed);
            if (done) done = bom.end(fed);
            if (done) done = parser->finish();
            if (!done) return fail(cannot_read(path, std::move(done).error()));
            // The first reading counted the bytes that are not UTF-8; another
            // count means the file was written since.
            if (decoder.stray_bytes() != stray) return fail(cannot_read(path, Error("berkas berubah selama dibaca")));
            return false;
        }
        if (auto ok = bom.pass(decoder.feed(block), fed); !ok) return fail(cannot_read(path, std::move(ok).error()));
        return true;
    }

    // The rows after the header of a large workbook sheet, made on a thread
    // of the cursor's own while the caller stores the ones it has. Last, so
    // that it is dropped (its thread joined) before what it reads.
    std::unique_ptr<RowsAhead> reader;

    // Past the header row: a sheet with more rows left than one batch reads
    // them on the reader's thread from here.
    void read_ahead() {
        if (rows - given <= RowsAhead::kBatchRows) return;
        reader = RowsAhead::start([this](std::vector<std::string>& row) { return book_next(row); });
    }
};

namespace {

// What the first reading of a text file learns: its delimiter, its row
// count and the bytes in it that are not UTF-8.
struct TextSurvey {
    char delimiter = ',';
    uint64_t rows = 0;
    uint64_t stray = 0;
    std::string encoding_notice;  // empty unless the file mixes encodings
};

Result<TextSurvey> text_survey(const std::string& path, size_t row_max) {
    auto in = UserFileStream::open(path);
    if (!in) return fail(cannot_read(path, std::move(in).error()));
    TextSurvey out;
    TableTextDecoder decoder;
    BomSkip bom;
    // The delimiter comes from the first line; the text before its line
    // feed waits for it.
    size_t tabs = 0, semis = 0, commas = 0;
    bool sniffed = false, recount = false;
    // The first line is measured as it is read: one endless line (a file of
    // NUL bytes) is refused at the row limit, not after the whole file.
    size_t first_line = 0;
    std::string pending;
    std::optional<DelimitedStream> counter;
    auto start_counting = [&]() -> Status {
        out.delimiter = delimiter_from_counts(tabs, semis, commas);
        sniffed = true;
        DelimitedDialect dialect;
        dialect.delimiter = out.delimiter;
        counter.emplace(dialect, true, row_max);
        if (recount) return {};
        TK_TRY(counter->feed(pending));
        pending.clear();
        pending.shrink_to_fit();
        return {};
    };
    auto take = [&](std::string_view text) -> Status {
        if (!sniffed) {
            const size_t line_end = text.find('\n');
            // A file of NUL bytes is refused at its first, not at the limit.
            if (text.substr(0, line_end).find('\0') != std::string_view::npos) return fail(delimited_nul_found(1));
            first_line += line_end == std::string_view::npos ? text.size() : line_end;
            if (first_line > row_max) return fail(delimited_row_too_long(1, row_max));
            for (char c : text.substr(0, line_end)) {
                tabs += c == '\t';
                semis += c == ';';
                commas += c == ',';
            }
            if (!recount) {
                pending.append(text.substr(0, line_end == std::string_view::npos ? text.size() : line_end + 1));
                if (pending.size() > kSniffHoldMax) {
                    recount = true;
                    pending.clear();
                    pending.shrink_to_fit();
                }
            }
            if (line_end == std::string_view::npos) return {};
            TK_TRY(start_counting());
            text.remove_prefix(line_end + 1);
        }
        if (recount) return {};
        return counter->feed(text);
    };
    std::string block(kBlockBytes, '\0');
    for (;;) {
        auto got = in->read(block.data(), block.size());
        if (!got) return fail(cannot_read(path, std::move(got).error()));
        if (*got == 0) break;
        const std::string_view piece(block.data(), *got);
        if (auto ok = bom.pass(decoder.feed(piece), take); !ok) return fail(cannot_read(path, std::move(ok).error()));
    }
    Status ended = bom.pass(decoder.finish(), take);
    out.stray = decoder.stray_bytes();
    if (decoder.mixed()) out.encoding_notice = mixed_encoding_notice(decoder.stray_bytes(), decoder.first_stray_line());
    if (ended) ended = bom.end(take);
    if (ended && !sniffed) ended = start_counting();
    if (ended && !recount) ended = counter->finish();
    if (!ended) return fail(cannot_read(path, std::move(ended).error()));
    if (!recount) {
        out.rows = counter->row_count();
        return out;
    }
    // A first line too long to hold: the rows are counted again from the
    // beginning, now that the delimiter is known.
    auto again = UserFileStream::open(path);
    if (!again) return fail(cannot_read(path, std::move(again).error()));
    BomSkip bom_again;
    TableTextDecoder decoder_again;
    auto count = [&](std::string_view text) { return counter->feed(text); };
    for (;;) {
        auto got = again->read(block.data(), block.size());
        if (!got) return fail(cannot_read(path, std::move(got).error()));
        if (*got == 0) break;
        if (auto ok = bom_again.pass(decoder_again.feed(std::string_view(block.data(), *got)), count); !ok)
            return fail(cannot_read(path, std::move(ok).error()));
    }
    Status counted = bom_again.pass(decoder_again.finish(), count);
    if (counted) counted = bom_again.end(count);
    if (counted) counted = counter->finish();
    if (!counted) return fail(cannot_read(path, std::move(counted).error()));
    out.rows = counter->row_count();
    return out;
}

}  // namespace

SheetCursor::SheetCursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SheetCursor::SheetCursor(SheetCursor&&) noexcept = default;
SheetCursor& SheetCursor::operator=(SheetCursor&&) noexcept = default;
SheetCursor::~SheetCursor() = default;

namespace {

// What the first reading of a workbook sheet learns: the used rectangle and
// whether the cells came in row order, which the rows need to be made as
// the cells come. It takes the cells' places alone; the texts are made by
// the second reading.
struct CellSurvey {
    bool any = false, in_order = true;
    uint32_t top = std::numeric_limits<uint32_t>::max(), bottom = 0;
    uint32_t left = std::numeric_limits<uint32_t>::max(), right = 0;
};

Result<CellSurvey> cell_survey(SheetCells& cells) {
    CellSurvey out;
    for (WorkbookCell cell;;) {
        TK_ASSIGN(bool more, cells.next_place(cell));
        if (!more) return out;
        if (out.any && cell.row < out.bottom) out.in_order = false;
        out.any = true;
        out.top = std::min(out.top, cell.row);
        out.bottom = std::max(out.bottom, cell.row);
        out.left = std::min(out.left, cell.col);
        out.right = std::max(out.right, cell.col);
    }
}

}  // namespace

Status SheetCursor::Impl::start(std::unique_ptr<SheetCells> reread) {
    reader.reset();
    whole.clear();
    at = 0;
    given = 0;
    ahead.reset();
    cells_ended = false;
    cells.reset();
    if (held) return {};
    if (book) {
        std::unique_ptr<SheetCells> opened = std::move(reread);
        if (!opened) {
            auto again = book->book.open_sheet(book->index);
            if (!again) return fail(book_failure(std::move(again).error()));
            opened = std::move(*again);
        }
        if (book_streamed) {
            cells = std::move(opened);
            return {};
        }
        auto all = sheet_cells_drain(*opened);
        if (!all) return fail(book_failure(std::move(all).error()));
        auto made = workbook_rows(std::move(*all));
        if (!made) return fail(book_failure(std::move(made).error()));
        rows = made->size();
        whole = std::move(*made);
        return {};
    }
    auto opened = UserFileStream::open(path);
    if (!opened) return fail(cannot_read(path, std::move(opened).error()));
    in.emplace(std::move(*opened));
    DelimitedDialect dialect;
    dialect.delimiter = delimiter;
    parser.emplace(dialect, false, row_max);
    bom = BomSkip();
    decoder = TableTextDecoder();
    ended = false;
    return {};
}

Result<SheetCursor> SheetCursor::open(const std::string& path, const std::string& sheet, size_t row_max_bytes) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->wanted_sheet = sheet;
    impl->row_max = row_max_bytes;
    if (!sheet_path_delimited(path)) {
        TK_ASSIGN(WorkbookSheet opened, workbook_sheet_open(path, sheet));
        impl->book.emplace(std::move(opened));
        const WorkbookSheet& b = *impl->book;
        impl->sheet = b.book.sheets[b.index];
        impl->sheets = b.book.sheets;
        if (b.book.streams) {
            auto first = b.book.open_sheet(b.index);
            if (!first) return fail(impl->book_failure(std::move(first).error()));
            auto survey = cell_survey(**first);
            if (!survey) return fail(impl->book_failure(std::move(survey).error()));
            // Rows out of order (no writer known does that) are put in
            // order the way the whole reading does.
            impl->book_streamed = survey->in_order;
            if (survey->any && survey->in_order) {
                const uint64_t height = uint64_t{survey->bottom} - survey->top + 1;
                impl->width = uint64_t{survey->right} - survey->left + 1;
                if (auto fits = workbook_rectangle_check(height, impl->width); !fits)
                    return fail(impl->book_failure(std::move(fits).error()));
                impl->rows = height;
                impl->top = survey->top;
                impl->left = survey->left;
            }
            // The part the survey inflated is read again from memory: it
            // is the reader's own copy, which nothing else writes, so the
            // two readings see one file; a rewind reads the file again.
            if ((*first)->restart()) {
                TK_TRY(impl->start(std::move(*first)));
                return SheetCursor(std::move(impl));
            }
            first->reset();
        }
        TK_TRY(impl->start());
        return SheetCursor(std::move(impl));
    }
    TK_ASSIGN(TextSurvey survey, text_survey(path, row_max_bytes));
    impl->sheets = {"CSV"};
    impl->sheet = "CSV";
    impl->streamed = true;
    impl->rows = survey.rows;
    impl->stray = survey.stray;
    impl->encoding_notice = std::move(survey.encoding_notice);
    impl->delimiter = survey.delimiter;
    TK_TRY(impl->start());
    return SheetCursor(std::move(impl));
}

SheetCursor SheetCursor::from_rows(std::vector<std::string> sheets, std::string sheet,
                                   std::vector<std::vector<std::string>> rows) {
    auto impl = std::make_unique<Impl>();
    impl->sheets = std::move(sheets);
    impl->sheet = std::move(sheet);
    impl->rows = rows.size();
    impl->held = std::move(rows);
    return SheetCursor(std::move(impl));
}

Status SheetCursor::rewind() { return impl_->start(); }

const std::vector<std::string>& SheetCursor::sheets() const { return impl_->sheets; }
const std::string& SheetCursor::sheet() const { return impl_->sheet; }
uint64_t SheetCursor::rows() const { return impl_->rows; }
const std::string& SheetCursor::encoding_notice() const { return impl_->encoding_notice; }

Result<bool> SheetCursor::next(std::vector<std::string>& row) {
    Impl& s = *impl_;
    if (s.reader) return s.reader->next(row);
    if (s.book && s.book_streamed) {
        TK_ASSIGN(bool more, s.book_next(row));
        if (more && s.given == 1) s.read_ahead();
        return more;
    }
    if (s.held) {
        if (s.at >= s.held->size()) return false;
        row = (*s.held)[s.at++];
        return true;
    }
    if (!s.streamed) {
        // A workbook sheet made into rows whole.
        if (s.at >= s.whole.size()) return false;
        row = std::move(s.whole[s.at++]);
        return true;
    }
    auto& ready = s.parser->rows();
    while (ready.empty()) {
        if (s.ended) return false;
        TK_ASSIGN(bool more, s.read_block());
        if (!more) s.ended = true;
    }
    row = std::move(ready.front());
    ready.pop_front();
    return true;
}

}  // namespace tk
