// XLSB: the XLSX package with binary parts. Each part is a run of records,
// a record being a type and a length (each 7 bits a byte, the high bit
// saying more follows) and that many bytes. Only the records that carry
// sheet names, shared texts, rows and cell values are looked at; every other
// record is stepped over by its length.
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "import/binary_records.h"
#include "import/book_cells.h"
#include "import/workbook.h"
#include "import/xls_biff.h"
#include "import/zip_xml.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// Values are compared with the type that RecordReader yields. The cell records run without a gap
// from kCellBlank to kFormulaError, and XlsbCells::next filters on that range, with
// kCellRichString as the one exception. A new cell kind outside the range must be let through
// there too.
enum : uint32_t {
    kRowHeader = 0x00,
    kCellBlank = 0x01,
    kCellRk = 0x02,
    kCellError = 0x03,
    kCellBool = 0x04,
    kCellReal = 0x05,
    kCellString = 0x06,
    kCellShared = 0x07,
    kFormulaString = 0x08,
    kFormulaNumber = 0x09,
    kFormulaBool = 0x0A,
    kFormulaError = 0x0B,
    kSharedItem = 0x13,
    kCellRichString = 0x3E,
    kSheetEntry = 0x9C,
    kWorkbookProps = 0x99,
    kFormat = 0x2C,
    kCellFormat = 0x2F,
    kCellFormatsBegin = 0x269,
    kCellFormatsEnd = 0x26A,
};

using Record = BinaryRecord;

// A cursor over one record's body; every read is checked against its end.
struct Body {
    std::string_view b;
    // Never passes b.size(), because each read checks before it advances. That keeps the
    // subtraction b.size() - at from wrapping around.
    size_t at = 0;

    // Like the other fixed-size reads, a failure leaves the cursor where it was.
    Result<uint32_t> u32() {
        if (b.size() - at < 4) return fail("isi rekaman XLSB terlalu pendek");
        const uint32_t v = le32(b, at);
        at += 4;
        return v;
    }
    Result<uint8_t> u8() {
        if (b.size() - at < 1) return fail("isi rekaman XLSB terlalu pendek");
        return static_cast<uint8_t>(b[at++]);
    }
    Result<uint16_t> u16() {
        if (b.size() - at < 2) return fail("isi rekaman XLSB terlalu pendek");
        const uint16_t v = le16(b, at);
        at += 2;
        return v;
    }
    Result<double> f64() {
        if (b.size() - at < 8) return fail("isi rekaman XLSB terlalu pendek");
        double v;
        // Copied bytewise because a record body may start at any address, so the double may not be
        // aligned.
        std::memcpy(&v, b.data() + at, 8);
        at += 8;
        return v;
    }
    // A length-prefixed UTF-16 text; 0xFFFFFFFF is the absent text.
    Result<std::string> wide() {
        TK_ASSIGN(uint32_t n, u32());
        // An absent text reads the same as an empty one, and only its four length bytes are
        // consumed.
        if (n == 0xFFFFFFFF) return std::string();
        // The count is in 16-bit units. Halving what is left, rather than doubling n, avoids
        // 32-bit overflow: 0x80000000 * 2 would wrap to 0 and pass. With 10 bytes left, n may be
        // at most 5.
        if (n > (b.size() - at) / 2) return fail("teks di rekaman XLSB terpotong");
        std::string out = utf16le_text(b.substr(at), n);
        at += size_t{n} * 2;
        return out;
    }
};

// A text's position in the result is the number by which kCellShared cells name it, so an item is
// pushed even when its text is empty; dropping one would shift all the texts after it.
Result<std::vector<std::string>> shared_strings(std::string_view data) {
    std::vector<std::string> out;
    RecordReader rd(data, RecordHeader::xlsb);
    Record r;
    uint64_t total = 0;
    for (;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more) break;
        if (r.type != kSharedItem) continue;
        Body b{r.body};
        TK_TRY(b.u8());  // rich-text and phonetic flags; the runs after the text are not needed
        TK_ASSIGN(std::string s, b.wide());
        // The running total spans the whole table, so many short texts are charged as well as one
        // long one, and the parse ends as soon as a charge is refused.
        TK_TRY(shared_text_charge(total, s.size()));
        out.push_back(std::move(s));
    }
    return out;
}

// The number-format shape of every cell style, from the styles part: the
// cell formats (only those between the begin and end of the cell-format
// list; the list of named styles holds the same record kind) name a format
// id, and the format records hold the written codes.
Result<std::vector<SerialShape>> style_shapes(const ZipArchive& zip, const std::string& part) {
    std::vector<SerialShape> out;
    // A book without a styles part is no error; it simply has no shapes.
    if (part.empty() || !zip.has(part)) return out;
    TK_ASSIGN(std::string data, zip.read(part));
    std::vector<std::pair<uint32_t, std::string>> codes;
    // In file order: the position here is the style number a cell carries, so ids[5] is the format
    // id for style 5.
    std::vector<uint32_t> ids;
    RecordReader rd(data, RecordHeader::xlsb);
    rd.of_part(part);
    Record r;
    bool in_cell_formats = false;
    for (;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more) break;
        Body b{r.body};
        if (r.type == kFormat) {
            TK_ASSIGN(uint16_t id, b.u16());
            TK_ASSIGN(std::string code, b.wide());
            // Codes are only gathered here and matched to ids after the loop, so the result does
            // not depend on which list comes first in the part.
            codes.emplace_back(id, std::move(code));
        } else if (r.type == kCellFormatsBegin) {
            in_cell_formats = true;
        } else if (r.type == kCellFormatsEnd) {
            in_cell_formats = false;
        } else if (r.type == kCellFormat && in_cell_formats) {
            // Not used, but it must be read to bring the cursor to the format id.
            TK_TRY(b.u16());  // parent style
            TK_ASSIGN(uint16_t id, b.u16());
            ids.push_back(id);
        }
    }
    return style_shapes_from(ids, codes);
}

// A sheet part walked record by record as its cells are taken.
class XlsbCells : public SheetCells {
public:
    // rd_ is built over the member data_, not over the moved-from parameter, so data_ has to stay
    // declared before rd_.
    XlsbCells(std::string data, std::string part, BookContextWait book)
        : data_(std::move(data)), part_(std::move(part)), rd_(data_, RecordHeader::xlsb), wait_(std::move(book)) {
        rd_.of_part(part_);
    }

    Result<bool> next(WorkbookCell& cell) override {
        // The shared book data is fetched on the first call and kept. If that fails, book_ stays
        // empty and the error is returned as this sheet's failure.
        if (!book_) {
            TK_ASSIGN(book_, wait_.get());
        }
        const BookContext& book = *book_;
        Record r;
        for (;;) {
            TK_ASSIGN(bool more, rd_.next(r));
            if (!more) return false;
            if (r.type == kRowHeader) {
                Body b{r.body};
                // A cell record holds no row of its own. The row header sets it for the cells that
                // follow, and row_ is a member because those cells are handed out over several
                // calls.
                TK_ASSIGN(row_, b.u32());
                // Rows count from 0, so the highest accepted is 1048575.
                if (row_ >= (1u << 20)) return fail(fmt::format("nomor baris {} di XLSB tidak sah", row_));
                continue;
            }
            if (r.type > kFormulaError && r.type != kCellRichString) continue;
            // A blank cell has formatting but no value, so it is not reported.
            if (r.type == kCellBlank) continue;
            Body b{r.body};
            TK_ASSIGN(uint32_t col, b.u32());
            // Columns count from 0 as well, up to 16383.
            if (col >= (1u << 14)) return fail(fmt::format("nomor kolom {} di XLSB tidak sah", col));
            TK_ASSIGN(uint32_t style_flags, b.u32());
            // The style number is the low 24 bits and the top byte is dropped: 0x01000005 gives
            // style 5.
            const uint32_t style = style_flags & 0xFFFFFF;
            std::string text;
            switch (r.type) {
                case kCellRk: {
                    TK_ASSIGN(uint32_t rk, b.u32());
                    text = book.number_text(rk_number(rk), style);
                    break;
                }
                case kCellReal:
                case kFormulaNumber: {
                    TK_ASSIGN(double v, b.f64());
                    text = book.number_text(v, style);
                    break;
                }
                case kCellBool:
                case kFormulaBool: {
                    TK_ASSIGN(uint8_t v, b.u8());
                    text = stored_bool_text(v != 0);
                    break;
                }
                case kCellError:
                // The cell is still returned with empty text and still counts against the budget.
                case kFormulaError: break;  // holds a place, no text
                case kCellString:
                case kFormulaString: {
                    TK_ASSIGN(std::string s, b.wide());
                    text = stored_text(s);
                    break;
                }
                case kCellRichString: {
                    // One flags byte precedes the text, as in a shared item; whatever follows the
                    // text is left unread.
                    TK_TRY(b.u8());
                    TK_ASSIGN(std::string s, b.wide());
                    text = stored_text(s);
                    break;
                }
                case kCellShared: {
                    TK_ASSIGN(uint32_t idx, b.u32());
                    auto shared = book.shared_text(idx);
                    if (!shared) return fail(fmt::format("nomor teks bersama {} tidak ada", idx));
                    text = std::move(*shared);
                    break;
                }
                default: continue;
            }
            // Charged before the caller's cell is touched, so a sheet over its budget fails
            // without handing out a half-filled cell.
            TK_TRY(budget_.take(1, text.size()));
            cell.row = row_;
            cell.col = col;
            cell.text = std::move(text);
            return true;
        }
    }

private:
    std::string data_;
    std::string part_;
    RecordReader rd_;
    BookContextWait wait_;
    std::shared_ptr<const BookContext> book_;
    SheetBudget budget_;
    uint32_t row_ = 0;
};

// The relationships of the workbook part: id and type to part name.
struct Rel {
    std::string id, type, target;
};

// Without a relationships part the list is empty and the book still opens; its sheets then have no
// part name, which shows only when one is opened.
Result<std::vector<Rel>> book_relationships(const ZipArchive& zip) {
    std::vector<Rel> out;
    const std::string name = zip.find("xl/_rels/workbook.bin.rels");
    if (name.empty()) return out;
    TK_ASSIGN(auto doc, zip_xml_part(zip, name));
    for (auto r : xml_child(*doc, "Relationships").children()) {
        std::string target = r.attribute("Target").value();
        // Targets are relative to xl/ unless they start with a slash: "worksheets/sheet1.bin"
        // becomes "xl/worksheets/sheet1.bin", and "/xl/styles.bin" becomes "xl/styles.bin".
        if (target.starts_with('/')) target.erase(0, 1);
        else target = "xl/" + target;
        // Takes the archive's own spelling of the name when a member matches; otherwise the target
        // is kept as written.
        if (std::string member = zip.find(target); !member.empty()) target = std::move(member);
        out.push_back({r.attribute("Id").value(), r.attribute("Type").value(), target});
    }
    return out;
}

}  // namespace

Result<Workbook> xlsb_open(const std::string& path) {
    auto opened = ZipArchive::open(path);
    if (!opened) {
        // A password-protected book is a compound file, not a ZIP, so it fails to open above.
        // Asking here gives the user the real reason instead of a ZIP error.
        if (workbook_encrypted_container(path)) return fail(kWorkbookPasswordProtected);
        return fail(std::move(opened).error());
    }
    const ZipArchive zip = std::move(*opened);
    const std::string book_part = zip.find("xl/workbook.bin");
    if (book_part.empty()) return fail("bukan buku kerja XLSB: bagian workbook.bin tidak ada");
    TK_ASSIGN(std::string book, zip.read(book_part));
    TK_ASSIGN(auto rels, book_relationships(zip));
    Workbook out;
    std::vector<std::string> parts;
    RecordReader rd(book, RecordHeader::xlsb);
    rd.of_part(book_part);
    Record r;
    bool epoch_1904 = false;
    for (;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more) break;
        if (r.type == kWorkbookProps) {
            Body b{r.body};
            // Bit 0 selects the 1904 date system. A record too short to hold the flags is
            // tolerated and leaves the default.
            if (auto flags = b.u32()) epoch_1904 = (*flags & 1) != 0;
            continue;
        }
        if (r.type != kSheetEntry) continue;
        Body b{r.body};
        // These two fields are read only to move the cursor on to the relationship id.
        TK_TRY(b.u32());  // visibility
        TK_TRY(b.u32());  // tab id
        TK_ASSIGN(std::string rid, b.wide());
        TK_ASSIGN(std::string name, b.wide());
        std::string target;
        for (const auto& rel : rels)
            if (rel.id == rid) target = rel.target;
        // sheets and parts grow together so that one index serves both. A sheet whose relationship
        // is not found is still listed, with an empty part name, to keep the two in step.
        out.sheets.push_back(std::move(name));
        parts.push_back(std::move(target));
    }
    std::string sst_part, styles_part;
    for (const auto& rel : rels) {
        // Only the end of the type URI is compared, so the namespace in front of it does not
        // matter.
        if (rel.type.ends_with("/sharedStrings")) sst_part = rel.target;
        if (rel.type.ends_with("/styles")) styles_part = rel.target;
    }
    if (styles_part.empty()) styles_part = zip.find("xl/styles.bin");

    out.streams = true;
    // Both functions capture by value because they outlive this call. The first builds what the
    // sheets share: texts, styles and date system. The second reads one sheet's part and wraps it
    // in a cell walker. No sheet part is read in xlsb_open itself.
    out.open_sheet = book_sheet_opener(
        std::move(parts),
        [zip, sst_part, styles_part, epoch_1904]() -> Result<BookContextMake> {
            std::string sst;
            if (!sst_part.empty() && zip.has(sst_part)) {
                TK_ASSIGN(sst, zip.read(sst_part));
            }
            // The shared texts are passed as raw bytes along with the function that parses them,
            // while the styles are parsed right here.
            return book_context_make(std::move(sst), style_shapes(zip, styles_part), epoch_1904, shared_strings);
        },
        [zip](size_t index, const std::string& part, BookContextWait book) -> Result<std::unique_ptr<SheetCells>> {
            // The index counts from 0, the message from 1.
            if (!zip.has(part)) return fail(fmt::format("bagian sheet ke-{} tidak ditemukan", index + 1));
            TK_ASSIGN(std::string data, zip.read(part));
            return std::make_unique<XlsbCells>(std::move(data), part, std::move(book));
        });
    return out;
}

}  // namespace tk
