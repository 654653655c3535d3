#include "import/book_cells.h"

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

std::string BookContext::number_text(double value, uint32_t style) const {
    const SerialShape shape = style < shapes.size() ? shapes[style] : SerialShape::number;
    return cell_serial_text(value, shape, epoch_1904);
}

std::optional<std::string> BookContext::shared_text(uint64_t index) const {
    if (index >= strings.size()) return std::nullopt;
    return utf8_trim(strings[index]);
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

std::string stored_text(std::string_view text) { return utf8_trim(text); }

Status shared_text_charge(uint64_t& total, size_t bytes) {
    total += bytes;
    if (total > kSheetMaxTextBytes)
        return fail(Error("Lembar terlalu besar untuk dibaca")
                        .caused_by(fmt::format("teks bersama lebih dari {} MiB", kSheetMaxTextBytes >> 20)));
    return {};
}

std::function<Result<std::unique_ptr<SheetCells>>(size_t)> book_sheet_opener(std::vector<std::string> parts,
                                                                             BookContextLoad load,
                                                                             BookSheetOpen open) {
    auto context = std::make_shared<std::shared_ptr<const BookContext>>();
    return [parts = std::move(parts), load = std::move(load), open = std::move(open),
            context](size_t index) -> Result<std::unique_ptr<SheetCells>> {
        if (index >= parts.size()) return fail("sheet tidak ada");
        if (parts[index].empty()) return fail(fmt::format("bagian sheet ke-{} tidak ditemukan", index + 1));
        if (!*context) {
            TK_ASSIGN(BookContext loaded, load());
            *context = std::make_shared<const BookContext>(std::move(loaded));
        }
        return open(index, parts[index], *context);
    };
}

}  // namespace tk
