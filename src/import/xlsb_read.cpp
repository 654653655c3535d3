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

#include "import/workbook.h"
#include "import/zip_xml.h"
#include "lib/unicode.h"

namespace tk {

namespace {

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

struct Record {
    uint32_t type = 0;
    std::string_view body;
};

class RecordReader {
public:
    explicit RecordReader(std::string_view data) : data_(data) {}

    // False at the end; a record cut short is a failure.
    Result<bool> next(Record& r) {
        if (pos_ >= data_.size()) return false;
        uint32_t type = 0, len = 0;
        TK_TRY(varint(type, 2));
        TK_TRY(varint(len, 4));
        if (len > data_.size() - pos_) return fail("rekaman XLSB terpotong");
        r.type = type;
        r.body = data_.substr(pos_, len);
        pos_ += len;
        return true;
    }

private:
    Status varint(uint32_t& out, int max_bytes) {
        out = 0;
        for (int i = 0; i < max_bytes; ++i) {
            if (pos_ >= data_.size()) return fail("rekaman XLSB terpotong");
            uint8_t b = static_cast<uint8_t>(data_[pos_++]);
            out |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return {};
        }
        return {};
    }

    std::string_view data_;
    size_t pos_ = 0;
};

// A cursor over one record's body; every read is checked against its end.
struct Body {
    std::string_view b;
    size_t at = 0;

    Result<uint32_t> u32() {
        if (b.size() - at < 4) return fail("isi rekaman XLSB terlalu pendek");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
        at += 4;
        return v;
    }
    Result<uint8_t> u8() {
        if (b.size() - at < 1) return fail("isi rekaman XLSB terlalu pendek");
        return static_cast<uint8_t>(b[at++]);
    }
    Result<uint16_t> u16() {
        if (b.size() - at < 2) return fail("isi rekaman XLSB terlalu pendek");
        uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
        at += 2;
        return v;
    }
    Result<double> f64() {
        if (b.size() - at < 8) return fail("isi rekaman XLSB terlalu pendek");
        double v;
        std::memcpy(&v, b.data() + at, 8);
        at += 8;
        return v;
    }
    // A length-prefixed UTF-16 text; 0xFFFFFFFF is the absent text.
    Result<std::string> wide() {
        TK_ASSIGN(uint32_t n, u32());
        if (n == 0xFFFFFFFF) return std::string();
        if (n > (b.size() - at) / 2) return fail("teks di rekaman XLSB terpotong");
        std::string out;
        out.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t cp = static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
            at += 2;
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) {
                uint32_t lo = static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    at += 2;
                    ++i;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
            }
            if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
            utf8_append(out, cp);
        }
        return out;
    }
};

// A compact number: 30 bits of either a whole number or the high bits of a
// double, optionally to be divided by 100.
double rk_value(uint32_t rk) {
    double v;
    if (rk & 2) {
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

Result<std::vector<std::string>> shared_strings(const ZipArchive& zip, const std::string& part) {
    std::vector<std::string> out;
    if (part.empty() || !zip.has(part)) return out;
    TK_ASSIGN(std::string data, zip.read(part));
    RecordReader rd(data);
    Record r;
    uint64_t total = 0;
    for (;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more) break;
        if (r.type != kSharedItem) continue;
        Body b{r.body};
        TK_TRY(b.u8());  // rich-text and phonetic flags; the runs after the text are not needed
        TK_ASSIGN(std::string s, b.wide());
        total += s.size();
        if (total > kSheetMaxTextBytes)
            return fail(Error("Lembar terlalu besar untuk dibaca")
                            .caused_by(fmt::format("teks bersama lebih dari {} MiB", kSheetMaxTextBytes >> 20)));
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
    if (part.empty() || !zip.has(part)) return out;
    TK_ASSIGN(std::string data, zip.read(part));
    std::vector<std::pair<uint16_t, std::string>> codes;
    std::vector<uint16_t> ids;
    RecordReader rd(data);
    Record r;
    bool in_cell_formats = false;
    for (;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more) break;
        Body b{r.body};
        if (r.type == kFormat) {
            TK_ASSIGN(uint16_t id, b.u16());
            TK_ASSIGN(std::string code, b.wide());
            codes.emplace_back(id, std::move(code));
        } else if (r.type == kCellFormatsBegin) {
            in_cell_formats = true;
        } else if (r.type == kCellFormatsEnd) {
            in_cell_formats = false;
        } else if (r.type == kCellFormat && in_cell_formats) {
            TK_TRY(b.u16());  // parent style
            TK_ASSIGN(uint16_t id, b.u16());
            ids.push_back(id);
        }
    }
    for (uint16_t id : ids) {
        std::string code;
        for (const auto& [fid, c] : codes)
            if (fid == id) code = c;
        out.push_back(number_format_shape(id, code));
    }
    return out;
}

struct SheetContext {
    std::vector<std::string> strings;
    std::vector<SerialShape> shapes;
    bool epoch_1904 = false;
};

Result<std::vector<WorkbookCell>> sheet_cells(const ZipArchive& zip, const std::string& part, const SheetContext& book) {
    const auto& strings = book.strings;
    TK_ASSIGN(std::string data, zip.read(part));
    std::vector<WorkbookCell> cells;
    SheetBudget budget;
    RecordReader rd(data);
    Record r;
    uint32_t row = 0;
    for (;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more) break;
        if (r.type == kRowHeader) {
            Body b{r.body};
            TK_ASSIGN(row, b.u32());
            if (row >= (1u << 20)) return fail(fmt::format("nomor baris {} di XLSB tidak sah", row));
            continue;
        }
        if (r.type > kFormulaError && r.type != kCellRichString) continue;
        if (r.type == kCellBlank) continue;
        Body b{r.body};
        TK_ASSIGN(uint32_t col, b.u32());
        if (col >= (1u << 14)) return fail(fmt::format("nomor kolom {} di XLSB tidak sah", col));
        TK_ASSIGN(uint32_t style_flags, b.u32());
        const uint32_t style = style_flags & 0xFFFFFF;
        const SerialShape shape = style < book.shapes.size() ? book.shapes[style] : SerialShape::number;
        WorkbookCell cell{row, col, {}};
        switch (r.type) {
            case kCellRk: {
                TK_ASSIGN(uint32_t rk, b.u32());
                cell.text = cell_serial_text(rk_value(rk), shape, book.epoch_1904);
                break;
            }
            case kCellReal:
            case kFormulaNumber: {
                TK_ASSIGN(double v, b.f64());
                cell.text = cell_serial_text(v, shape, book.epoch_1904);
                break;
            }
            case kCellBool:
            case kFormulaBool: {
                TK_ASSIGN(uint8_t v, b.u8());
                cell.text = v ? "true" : "false";
                break;
            }
            case kCellError:
            case kFormulaError: break;  // holds a place, no text
            case kCellString:
            case kFormulaString: {
                TK_ASSIGN(std::string s, b.wide());
                cell.text = utf8_trim(s);
                break;
            }
            case kCellRichString: {
                TK_TRY(b.u8());
                TK_ASSIGN(std::string s, b.wide());
                cell.text = utf8_trim(s);
                break;
            }
            case kCellShared: {
                TK_ASSIGN(uint32_t idx, b.u32());
                if (idx >= strings.size()) return fail(fmt::format("nomor teks bersama {} tidak ada", idx));
                cell.text = utf8_trim(strings[idx]);
                break;
            }
            default: continue;
        }
        TK_TRY(budget.take(1, cell.text.size()));
        cells.push_back(std::move(cell));
    }
    return cells;
}

// The relationships of the workbook part: id and type to part name.
struct Rel {
    std::string id, type, target;
};

Result<std::vector<Rel>> book_relationships(const ZipArchive& zip) {
    std::vector<Rel> out;
    const std::string name = "xl/_rels/workbook.bin.rels";
    if (!zip.has(name)) return out;
    TK_ASSIGN(auto doc, zip_xml_part(zip, name));
    for (auto r : xml_child(*doc, "Relationships").children()) {
        std::string target = r.attribute("Target").value();
        if (target.starts_with('/')) target.erase(0, 1);
        else target = "xl/" + target;
        out.push_back({r.attribute("Id").value(), r.attribute("Type").value(), target});
    }
    return out;
}

}  // namespace

Result<Workbook> xlsb_open(const std::string& path) {
    TK_ASSIGN(ZipArchive zip, ZipArchive::open(path));
    if (!zip.has("xl/workbook.bin")) return fail("bukan buku kerja XLSB: bagian workbook.bin tidak ada");
    TK_ASSIGN(std::string book, zip.read("xl/workbook.bin"));
    TK_ASSIGN(auto rels, book_relationships(zip));
    Workbook out;
    std::vector<std::string> parts;
    RecordReader rd(book);
    Record r;
    bool epoch_1904 = false;
    for (;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more) break;
        if (r.type == kWorkbookProps) {
            Body b{r.body};
            if (auto flags = b.u32()) epoch_1904 = (*flags & 1) != 0;
            continue;
        }
        if (r.type != kSheetEntry) continue;
        Body b{r.body};
        TK_TRY(b.u32());  // visibility
        TK_TRY(b.u32());  // tab id
        TK_ASSIGN(std::string rid, b.wide());
        TK_ASSIGN(std::string name, b.wide());
        std::string target;
        for (const auto& rel : rels)
            if (rel.id == rid) target = rel.target;
        out.sheets.push_back(std::move(name));
        parts.push_back(std::move(target));
    }
    std::string sst_part, styles_part;
    for (const auto& rel : rels) {
        if (rel.type.ends_with("/sharedStrings")) sst_part = rel.target;
        if (rel.type.ends_with("/styles")) styles_part = rel.target;
    }
    if (styles_part.empty() && zip.has("xl/styles.bin")) styles_part = "xl/styles.bin";

    auto context = std::make_shared<std::optional<SheetContext>>();
    out.read_sheet = [zip, parts, sst_part, styles_part, epoch_1904,
                      context](size_t index) -> Result<std::vector<WorkbookCell>> {
        if (index >= parts.size()) return fail("sheet tidak ada");
        if (parts[index].empty() || !zip.has(parts[index]))
            return fail(fmt::format("bagian sheet ke-{} tidak ditemukan", index + 1));
        if (!*context) {
            SheetContext loaded;
            TK_ASSIGN(loaded.strings, shared_strings(zip, sst_part));
            TK_ASSIGN(loaded.shapes, style_shapes(zip, styles_part));
            loaded.epoch_1904 = epoch_1904;
            *context = std::move(loaded);
        }
        return sheet_cells(zip, parts[index], **context);
    };
    return out;
}

}  // namespace tk
