// The records are walked here, not through a library: the XLS readers at
// hand refuse BIFF5 books and some BIFF8 ones that Excel and LibreOffice
// open, and read formula results, booleans and durations wrongly. Only the
// records that carry a sheet, a text, a format or a cell value are looked
// at; every other record is stepped over by its length.
#include "import/xls_biff.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "import/binary_records.h"
#include "import/book_cells.h"
#include "lib/unicode.h"

namespace tk {

namespace {

enum : uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kCodePage = 0x0042,
    kDateMode = 0x0022,
    kBoundSheet = 0x0085,
    kFormat = 0x041E,
    kCellFormat = 0x00E0,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kFormula = 0x0006,
    kString = 0x0207,
    kSharedFormula = 0x04BC,
    kArray = 0x0221,
    kTable = 0x0236,
    kBoolErr = 0x0205,
    kNumber = 0x0203,
    kRk = 0x027E,
    kMulRk = 0x00BD,
    kLabel = 0x0204,
    kRichLabel = 0x00D6,
    kLabelSst = 0x00FD,
};

// The beginnings of the books of Excel 2.x to 4.0, which kept no compound
// file and no shared texts.
constexpr uint16_t kOldBofs[] = {0x0009, 0x0209, 0x0409};

constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kGlobalsKind = 0x0005;
constexpr uint16_t kWorksheetKind = 0x0010;
constexpr uint16_t kChartKind = 0x0020;

// The ICU name of a BIFF5 book's code page; Windows' Western page when the
// book names none or one ICU lacks.
std::string code_page_name(uint16_t page) {
    std::string name;
    if (page == 367) name = "US-ASCII";
    else if (page == 10000 || page == 32768) name = "macintosh";
    else if (page == 32769) name = "windows-1252";
    else if (page == 874 || (page >= 1250 && page <= 1258) || (page >= 932 && page <= 950))
        name = fmt::format("windows-{}", page);
    else if (page >= 437 && page < 1000) name = fmt::format("ibm-{}", page);
    if (name.empty()) return "windows-1252";
    UErrorCode status = U_ZERO_ERROR;
    UConverter* probe = ucnv_open(name.c_str(), &status);
    if (probe) ucnv_close(probe);
    return U_SUCCESS(status) ? name : "windows-1252";
}

// A BIFF5 text: bytes in the book's code page. Plain ASCII, by far the most
// common, is taken as it stands.
std::string code_page_text(std::string_view bytes, const std::string& page) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (ascii) return std::string(bytes);
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), page.c_str());
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Characters of a BIFF8 text, one byte each (the low half of UTF-16) or two.
void chars_append(std::string& out, std::string_view bytes, size_t count, bool wide) {
    if (wide) {
        out += utf16le_text(bytes, count);
        return;
    }
    for (size_t i = 0; i < count && i < bytes.size(); ++i) utf8_append(out, static_cast<uint8_t>(bytes[i]));
}

Error cut() { return Error("rekaman XLS terpotong"); }

// A record's body and the continue records after it, read as one run of
// bytes. Its seams matter only to texts: characters that go on past a seam
// start again with a byte giving their width.
class Pieces {
public:
    explicit Pieces(std::string_view first) { parts_.push_back(first); }
    void add(std::string_view more) { parts_.push_back(more); }

    bool done() {
        settle();
        return part_ == parts_.size();
    }
    Status skip(size_t n) {
        while (n > 0) {
            settle();
            if (part_ == parts_.size()) return fail(cut());
            const size_t take = std::min(n, parts_[part_].size() - at_);
            at_ += take;
            n -= take;
        }
        return {};
    }
    Result<uint32_t> number(size_t bytes) {
        uint32_t v = 0;
        for (size_t i = 0; i < bytes; ++i) {
            settle();
            if (part_ == parts_.size()) return fail(cut());
            v |= uint32_t{static_cast<uint8_t>(parts_[part_][at_++])} << (8 * i);
        }
        return v;
    }
    // `count` characters, the first of them `wide` or not.
    Result<std::string> chars(size_t count, bool wide) {
        std::string out;
        while (count > 0) {
            if (part_ < parts_.size() && at_ == parts_[part_].size()) {
                // A seam inside the characters: their width is given again.
                ++part_;
                at_ = 0;
                if (part_ == parts_.size() || parts_[part_].empty()) return fail(cut());
                wide = parts_[part_][at_++] & 1;
            }
            if (part_ == parts_.size()) return fail(cut());
            const std::string_view left = parts_[part_].substr(at_);
            const size_t n = std::min(count, wide ? left.size() / 2 : left.size());
            if (n == 0 && !left.empty()) return fail(cut());
            chars_append(out, left, n, wide);
            at_ += wide ? 2 * n : n;
            count -= n;
        }
        return out;
    }

private:
    // Past the end of one piece is the start of the next.
    void settle() {
        while (part_ < parts_.size() && at_ == parts_[part_].size()) ++part_, at_ = 0;
    }

    std::vector<std::string_view> parts_;
    size_t part_ = 0, at_ = 0;
};

// The record `r` and the continue records after it; `rd` moves past them.
Pieces continued(const BinaryRecord& r, RecordReader& rd) {
    Pieces out(r.body);
    for (RecordReader peek = rd;;) {
        BinaryRecord more;
        auto got = peek.next(more);
        if (!got || !*got || more.type != kContinue) break;
        out.add(more.body);
        rd = peek;
    }
    return out;
}

struct XlsBook {
    bool biff8 = true;
    std::string code_page = "windows-1252";
    std::vector<std::string> strings;  // the shared texts, as cells give them
    std::vector<SerialShape> shapes;   // by cell format
    bool epoch_1904 = false;

    std::string number_text(double value, uint16_t xf) const {
        return cell_serial_text(value, xf < shapes.size() ? shapes[xf] : SerialShape::number, epoch_1904);
    }

    // A text with a two-byte count: BIFF8's with its width flag, BIFF5's in
    // the code page.
    Result<std::string> text(Pieces& p) const {
        TK_ASSIGN(uint32_t count, p.number(2));
        return text_of(p, count);
    }
    Result<std::string> text_of(Pieces& p, size_t count) const {
        if (biff8) {
            TK_ASSIGN(uint32_t flags, p.number(1));
            if (count == 0) return std::string();
            return p.chars(count, flags & 1);
        }
        std::string bytes;
        for (size_t i = 0; i < count; ++i) {
            TK_ASSIGN(uint32_t b, p.number(1));
            bytes += static_cast<char>(b);
        }
        return code_page_text(bytes, code_page);
    }
};

// One shared text: a count, flags, the runs of a rich text and the phonetic
// block counted before the characters and stored after them.
Result<std::string> shared_text(Pieces& p) {
    TK_ASSIGN(uint32_t count, p.number(2));
    TK_ASSIGN(uint32_t flags, p.number(1));
    uint32_t runs = 0, phonetic = 0;
    if (flags & 8) {
        TK_ASSIGN(runs, p.number(2));
    }
    if (flags & 4) {
        TK_ASSIGN(phonetic, p.number(4));
    }
    std::string s;
    if (count > 0) {
        TK_ASSIGN(s, p.chars(count, flags & 1));
    }
    TK_TRY(p.skip(size_t{runs} * 4));
    TK_TRY(p.skip(phonetic));
    return stored_text(s);
}

// The table is read to its end, whatever count it states (writers get it
// wrong); a text cut short ends it, and a cell that names a text past the
// end is refused when it is read.
Result<std::vector<std::string>> shared_texts(Pieces p) {
    std::vector<std::string> out;
    if (!p.skip(8)) return out;
    uint64_t total = 0;
    while (!p.done()) {
        auto s = shared_text(p);
        if (!s) break;
        TK_TRY(shared_text_charge(total, s->size()));
        out.push_back(std::move(*s));
    }
    return out;
}

struct SheetEntry {
    uint32_t offset = 0;
    std::string name;
};

Result<RecordReader> stream_start(std::string_view stream, uint16_t& version, uint16_t& kind) {
    RecordReader rd(stream, RecordHeader::biff);
    BinaryRecord r;
    auto read = rd.next(r);
    const bool any = read && *read;
    if (any)
        for (uint16_t old : kOldBofs)
            if (r.type == old)
                return fail("buku kerja Excel 2.x sampai 4.0 (format lama) tidak dapat dibaca; simpan ulang sebagai "
                            "XLSX di program lembar kerja, lalu impor lagi");
    if (!any || r.type != kBof || r.body.size() < 4) return fail("bukan buku kerja XLS");
    version = le16(r.body, 0);
    kind = le16(r.body, 2);
    return rd;
}

// Sheets are found at their stream offsets; their cells are parsed as they
// are taken, holding the stream and a row's worth of cells at most.
class XlsCells : public SheetCells {
public:
    XlsCells(std::shared_ptr<const std::string> stream, std::shared_ptr<const XlsBook> book, uint32_t offset)
        : stream_(std::move(stream)), book_(std::move(book)), offset_(offset), rd_(*stream_, RecordHeader::biff, offset) {}

    Result<bool> next(WorkbookCell& out) override {
        for (;;) {
            if (given_ < held_.size()) {
                out = std::move(held_[given_++]);
                TK_TRY(budget_.take(1, out.text.size()));
                return true;
            }
            held_.clear();
            given_ = 0;
            if (ended_) return false;
            TK_TRY(step());
        }
    }

    bool restart() override {
        rd_ = RecordReader(*stream_, RecordHeader::biff, offset_);
        held_.clear();
        given_ = 0;
        depth_ = -1;
        ended_ = false;
        budget_ = SheetBudget();
        return true;
    }

private:
    // One record; the cells it holds go to held_.
    Status step() {
        BinaryRecord r;
        TK_ASSIGN(bool more, rd_.next(r));
        if (!more) {
            // A sheet without its end record: what it held stands.
            ended_ = true;
            return {};
        }
        if (depth_ < 0) {
            if (r.type != kBof) return fail("letak lembar di berkas XLS tidak sah");
            depth_ = 0;
            // A chart sheet holds the cached values of its series in cell
            // records; they are the chart's, not cells of a table.
            if (r.body.size() >= 4 && le16(r.body, 2) == kChartKind) ended_ = true;
            return {};
        }
        // A chart drawn on the sheet is a book of its own inside it.
        if (r.type == kBof) {
            ++depth_;
            return {};
        }
        if (r.type == kEof) {
            if (depth_ == 0) ended_ = true;
            else --depth_;
            return {};
        }
        if (depth_ > 0) return {};
        switch (r.type) {
            case kLabelSst:
            case kLabel:
            case kRichLabel:
            case kNumber:
            case kRk:
            case kBoolErr:
            case kFormula: return cell(r);
            case kMulRk: return numbers(r.body);
            default: return {};
        }
    }

    void hold(uint16_t row, uint16_t col, std::string text) { held_.push_back({row, col, std::move(text)}); }

    Status numbers(std::string_view b) {
        if (b.size() < 6) return fail(cut());
        const uint16_t row = le16(b, 0);
        uint16_t col = le16(b, 2);
        for (size_t at = 4; at + 6 <= b.size() - 2; at += 6, ++col)
            hold(row, col, book_->number_text(rk_number(le32(b, at + 2)), le16(b, at)));
        return {};
    }

    Status cell(const BinaryRecord& r) {
        const std::string_view b = r.body;
        if (b.size() < 6) return fail(cut());
        const uint16_t row = le16(b, 0), col = le16(b, 2), xf = le16(b, 4);
        const XlsBook& book = *book_;
        switch (r.type) {
            case kLabelSst: {
                if (b.size() < 10) return fail(cut());
                const uint32_t index = le32(b, 6);
                if (index >= book.strings.size())
                    return fail(fmt::format("baris {} kolom {}: nomor teks bersama {} tidak ada", row + 1, col + 1,
                                            index));
                hold(row, col, book.strings[index]);
                return {};
            }
            case kLabel:
            case kRichLabel: {
                Pieces p(b.substr(6));
                TK_ASSIGN(std::string text, book.text(p));
                hold(row, col, stored_text(text));
                return {};
            }
            case kNumber: {
                if (b.size() < 14) return fail(cut());
                double v;
                std::memcpy(&v, b.data() + 6, 8);
                hold(row, col, book.number_text(v, xf));
                return {};
            }
            case kRk:
                if (b.size() < 10) return fail(cut());
                hold(row, col, book.number_text(rk_number(le32(b, 6)), xf));
                return {};
            case kBoolErr:
                if (b.size() < 8) return fail(cut());
                // An error value holds its place without a text.
                hold(row, col, b[7] ? "" : stored_bool_text(b[6] != 0));
                return {};
            default: return formula(row, col, xf, b);
        }
    }

    // A formula's stored result: a number (its cell format shapes it), or,
    // flagged in the value's last two bytes, a boolean, an error, an empty
    // text or a text kept in the string record that follows.
    Status formula(uint16_t row, uint16_t col, uint16_t xf, std::string_view b) {
        if (b.size() < 14) return fail(cut());
        const std::string_view value = b.substr(6, 8);
        if (static_cast<uint8_t>(value[6]) != 0xFF || static_cast<uint8_t>(value[7]) != 0xFF) {
            double v;
            std::memcpy(&v, value.data(), 8);
            hold(row, col, book_->number_text(v, xf));
            return {};
        }
        switch (value[0]) {
            case 0: {
                TK_ASSIGN(std::string text, formula_text());
                hold(row, col, stored_text(text));
                return {};
            }
            case 1: hold(row, col, stored_bool_text(value[2] != 0)); return {};
            default: hold(row, col, ""); return {};  // an error, or the empty text
        }
    }

    // The string record after a formula, past the records of a shared or
    // array formula that may stand between; a writer that kept none leaves
    // the text empty.
    Result<std::string> formula_text() {
        for (RecordReader peek = rd_;;) {
            BinaryRecord r;
            TK_ASSIGN(bool more, peek.next(r));
            if (!more) return std::string();
            if (r.type == kSharedFormula || r.type == kArray || r.type == kTable) continue;
            if (r.type != kString) return std::string();
            rd_ = peek;
            Pieces p = continued(r, rd_);
            return book_->text(p);
        }
    }

    std::shared_ptr<const std::string> stream_;
    std::shared_ptr<const XlsBook> book_;
    uint32_t offset_;
    RecordReader rd_;
    std::vector<WorkbookCell> held_;
    size_t given_ = 0;
    int depth_ = -1;  // below the sheet's own beginning
    bool ended_ = false;
    SheetBudget budget_;
};

}  // namespace

Result<Workbook> xls_stream_open(std::shared_ptr<const std::string> stream) {
    uint16_t version = 0, kind = 0;
    TK_ASSIGN(RecordReader start, stream_start(*stream, version, kind));
    auto book = std::make_shared<XlsBook>();
    book->biff8 = version >= kBiff8;

    // The code page comes before the texts it is for, but a first pass
    // keeps that from mattering; a password is told before anything else.
    BinaryRecord r;
    for (RecordReader rd = start;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more || r.type == kEof) break;
        if (r.type == kFilePass) return fail(kWorkbookPasswordProtected);
        if (r.type == kCodePage && r.body.size() >= 2 && !book->biff8) book->code_page = code_page_name(le16(r.body, 0));
    }

    std::vector<SheetEntry> sheets;
    std::vector<std::pair<uint32_t, std::string>> codes;
    std::vector<uint32_t> xf_formats;
    for (RecordReader rd = start;;) {
        TK_ASSIGN(bool more, rd.next(r));
        if (!more || r.type == kEof) break;
        if (r.type == kDateMode && r.body.size() >= 2) {
            book->epoch_1904 = le16(r.body, 0) != 0;
        } else if (r.type == kCellFormat && r.body.size() >= 4) {
            xf_formats.push_back(le16(r.body, 2));
        } else if (r.type == kFormat && r.body.size() >= 3) {
            // BIFF5 counts a format code in one byte, BIFF8 in two.
            Pieces p(r.body.substr(book->biff8 ? 2 : 3));
            auto code = book->biff8 ? book->text(p) : book->text_of(p, static_cast<uint8_t>(r.body[2]));
            if (code) codes.emplace_back(le16(r.body, 0), std::move(*code));
        } else if (r.type == kBoundSheet && r.body.size() >= 7) {
            Pieces p(r.body.substr(7));
            auto name = book->text_of(p, static_cast<uint8_t>(r.body[6]));
            if (!name) return fail(Error("nama lembar di berkas XLS terpotong"));
            sheets.push_back({le32(r.body, 0), std::move(*name)});
        } else if (r.type == kSst && book->biff8) {
            TK_ASSIGN(book->strings, shared_texts(continued(r, rd)));
        }
    }
    // A book of one worksheet alone, as some programs write: the stream is
    // the sheet.
    if (kind == kWorksheetKind) sheets = {{0, "Sheet1"}};
    else if (kind != kGlobalsKind) return fail("bukan buku kerja XLS");
    book->shapes = style_shapes_from(xf_formats, codes);

    Workbook out;
    std::vector<uint32_t> offsets;
    for (auto& s : sheets) {
        out.sheets.push_back(std::move(s.name));
        offsets.push_back(s.offset);
    }
    out.streams = true;
    std::shared_ptr<const XlsBook> shared = std::move(book);
    out.open_sheet = [stream, shared, offsets](size_t index) -> Result<std::unique_ptr<SheetCells>> {
        if (index >= offsets.size()) return fail("sheet tidak ada");
        if (offsets[index] >= stream->size()) return fail("letak lembar di berkas XLS tidak sah");
        return std::make_unique<XlsCells>(stream, shared, offsets[index]);
    };
    return out;
}

}  // namespace tk
