// What the two packaged workbook kinds (XLSX with XML parts, XLSB with
// binary ones) share once their parts are parsed: the shared-text table,
// the number-format shape of every cell style and the date system, loaded
// once for all the sheets of a book, and the one way a stored value becomes
// the text of its cell.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/workbook.h"
#include "lib/error.h"

namespace tk {

struct BookContext {
    std::vector<std::string> strings;  // trimmed
    std::vector<SerialShape> shapes;
    bool epoch_1904 = false;

    // A stored number as its cell's style shows it: a date, a time, a
    // boolean in one writer's form, else digits.
    std::string number_text(double value, uint32_t style) const;
    // The shared text at `index`; none when the table has no such item.
    std::optional<std::string> shared_text(uint64_t index) const;
};

// The shape of every cell style, in order, from the number-format id each
// names and the format codes the book writes (a later code for one id wins);
// an id without a code is a built-in format.
std::vector<SerialShape> style_shapes_from(const std::vector<uint32_t>& format_ids,
                                           const std::vector<std::pair<uint32_t, std::string>>& codes);

// The other stored values: a boolean is "true" or "false", an error holds
// its place without a text, a text is trimmed and its line breaks are LF.
inline std::string stored_bool_text(bool value) { return value ? "true" : "false"; }
std::string stored_text(std::string_view text);

// Counts one more shared text against the sheet's text bound; fails with
// "Lembar terlalu besar untuk dibaca" once the table outgrows it.
Status shared_text_charge(uint64_t& total, size_t bytes);

// A book's context is loaded in two steps: `load` runs on the thread that
// opens the first sheet and takes what the context needs from the archive
// (which serves one thread at a time), and the step it returns makes the
// context from those bytes. That step, the parse of the shared texts, runs
// on a thread of its own where the machine has more than one core, while
// the first sheet's part is inflated and its places are read; the first
// text made waits for it.
using BookContextMake = std::function<Result<BookContext>()>;
using BookContextLoad = std::function<Result<BookContextMake>()>;

// The second step of the packages that keep their shared texts in a part of
// their own (XLSX, XLSB): the part's bytes parsed by `parse`, and the styles'
// shapes, read with the bytes, whose fault waits for the shared texts' own.
using SharedTextParse = std::function<Result<std::vector<std::string>>(std::string_view bytes)>;
BookContextMake book_context_make(std::string shared_texts, Result<std::vector<SerialShape>> shapes,
                                  bool epoch_1904, SharedTextParse parse);

// The context as the cells of a sheet wait for it.
class BookContextWait {
public:
    explicit BookContextWait(std::shared_future<Result<std::shared_ptr<const BookContext>>> made)
        : made_(std::move(made)) {}
    // Waits until the context is made; its failure, each time it is asked.
    Result<std::shared_ptr<const BookContext>> get() const { return made_.get(); }

private:
    std::shared_future<Result<std::shared_ptr<const BookContext>>> made_;
};

// The sheet opener of a packaged book: `load` runs at the first sheet
// opened and its context serves every later one; `open` reads the part a
// sheet's relationship names (an empty name is a sheet whose part the book
// does not say). A failure of the context is the opening's failure, before
// any of the part's own.
using BookSheetOpen =
    std::function<Result<std::unique_ptr<SheetCells>>(size_t index, const std::string& part, BookContextWait)>;
std::function<Result<std::unique_ptr<SheetCells>>(size_t)> book_sheet_opener(std::vector<std::string> parts,
                                                                             BookContextLoad load,
                                                                             BookSheetOpen open);

}  // namespace tk
