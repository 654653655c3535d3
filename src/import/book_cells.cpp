#include "import/book_cells.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

std::string BookContext::number_text(double value, uint32_t style) const {
    const SerialShape shape = style < shapes.size() ? shapes[style] : SerialShape::number;
    return cell_serial_text(value, shape, epoch_1904);
}

std::optional<std::string> BookContext::shared_text(uint64_t index) const {
    if (index >= strings.size()) return std::nullopt;
    return strings[index];
}

std::vector<SerialShape> style_shapes_from(const std::vector<uint32_t>& format_ids,
                                           const std::vector<std::pair<uint32_t, std::string>>& codes) {
    std::vector<SerialShape> out;
    out.reserve(format_ids.size());
    for (uint32_t id : format_ids) {
        std::string_view code;
        for (const auto& [fid, c] : codes)
            if (fid == id) code = c;
        out.push_back(number_format_shape(id, code));
    }
    return out;
}

std::string stored_text(std::string_view text) {
    std::string out = utf8_trim(text);
    if (out.find('\r') == std::string::npos) return out;
    // A line break kept as CR LF (or CR alone) reads as the LF of every
    // other text.
    std::string lf;
    lf.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\r') lf += out[i];
        else if (i + 1 == out.size() || out[i + 1] != '\n') lf += '\n';
    }
    return lf;
}

Status shared_text_charge(uint64_t& total, size_t bytes) {
    total += bytes;
    if (total > kSheetMaxTextBytes)
        return fail(Error("Lembar terlalu besar untuk dibaca")
                        .caused_by(fmt::format("teks bersama lebih dari {} MiB", kSheetMaxTextBytes >> 20)));
    return {};
}

namespace {

using MadeContext = Result<std::shared_ptr<const BookContext>>;

// The shared texts are made cell texts once here, off the thread that
// reads the sheet, rather than at every cell that names one.
MadeContext context_made(const BookContextMake& make) {
    TK_ASSIGN(BookContext made, make());
    for (auto& s : made.strings) s = stored_text(s);
    return std::make_shared<const BookContext>(std::move(made));
}

BookContextWait context_start(BookContextMake make) {
    // The step holds the parts' bytes: they go as soon as it has run.
    auto held = std::make_shared<BookContextMake>(std::move(make));
    auto step = [held] {
        MadeContext made = context_made(*held);
        *held = nullptr;
        return made;
    };
    // One core gains nothing from a second thread: the context is made by
    // the first cell that waits for it.
    if (std::thread::hardware_concurrency() > 1) {
        try {
            return BookContextWait(std::async(std::launch::async, step).share());
        } catch (const std::system_error&) {
            // No thread to be had: made on the reading thread, as on one core.
        }
    }
    return BookContextWait(std::async(std::launch::deferred, step).share());
}

}  // namespace

BookContextMake book_context_make(std::string shared_texts, Result<std::vector<SerialShape>> shapes,
                                  bool epoch_1904, SharedTextParse parse) {
    return [sst = std::move(shared_texts), shapes = std::move(shapes), epoch_1904, parse = std::move(parse)]() -> Result<BookContext> {
        BookContext loaded;
        TK_ASSIGN(loaded.strings, parse(sst));
        if (!shapes) return fail(shapes.error());
        loaded.shapes = *shapes;
        loaded.epoch_1904 = epoch_1904;
        return loaded;
    };
}

std::function<Result<std::unique_ptr<SheetCells>>(size_t)> book_sheet_opener(std::vector<std::string> parts,
                                                                             BookContextLoad load,
                                                                             BookSheetOpen open) {
    auto context = std::make_shared<std::optional<BookContextWait>>();
    return [parts = std::move(parts), load = std::move(load), open = std::move(open),
            context](size_t index) -> Result<std::unique_ptr<SheetCells>> {
        if (index >= parts.size()) return fail("sheet tidak ada");
        if (parts[index].empty()) return fail(fmt::format("bagian sheet ke-{} tidak ditemukan", index + 1));
        if (!*context) {
            TK_ASSIGN(BookContextMake make, load());
            *context = context_start(std::move(make));
        }
        auto cells = open(index, parts[index], **context);
        if (!cells) {
            // The context is the book's first step: its failure comes
            // before any of the part's.
            if (auto made = (*context)->get(); !made) return fail(std::move(made).error());
        }
        return cells;
    };
}

}  // namespace tk
