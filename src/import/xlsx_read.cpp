// XLSX (and XLSM, XLAM): a ZIP of XML parts. The workbook part lists the
// sheets and names each sheet's part through its relationships; texts live
// in the shared-string table. A date is a number whose cell style names a
// date format, so the styles part is read for the format of every style.
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "import/book_cells.h"
#include "import/workbook.h"
#include "import/xls_biff.h"
#include "import/xml_sax.h"
#include "import/zip_xml.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// "xl/" + "worksheets/sheet1.xml", or an absolute "/xl/..." target.
std::string part_resolve(const std::string& base_dir, std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : base_dir + std::string(target);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        std::string seg = joined.substr(start, slash - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string dir_of(const std::string& part) {
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

std::string rels_of(const std::string& part) {
    size_t slash = part.rfind('/');
    std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return dir + "_rels/" + file + ".rels";
}

struct Relationship {
    std::string id, type, target;  // target resolved to a part name
};

// Targets are matched to the archive's members without regard to letter
// case: writers link "SharedStrings.xml" beside a member named otherwise.
Result<std::vector<Relationship>> relationships(const ZipArchive& zip, const std::string& part) {
    std::vector<Relationship> out;
    const std::string rels = zip.find(rels_of(part));
    if (rels.empty()) return out;
    TK_ASSIGN(auto doc, zip_xml_part(zip, rels));
    for (auto r : xml_child(*doc, "Relationships").children()) {
        if (xml_local_name(r) != "Relationship") continue;
        if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
        std::string target = part_resolve(dir_of(part), r.attribute("Target").value());
        if (std::string member = zip.find(target); !member.empty()) target = std::move(member);
        out.push_back({r.attribute("Id").value(), r.attribute("Type").value(), std::move(target)});
    }
    return out;
}

Result<double> number_parse(std::string_view text, uint32_t row, uint32_t col) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return fail(fmt::format("nilai angka \"{}\" tidak sah di baris {} kolom {}", text, row + 1, col + 1));
    return v;
}

// Shared texts and sheets are parsed as they stream through the parser
// rather than into a document tree: a tree costs a few hundred bytes per
// cell, which a large sheet would multiply into gigabytes.

// Parts whose size the ZIP reader has bounded already: one long text in
// them is a long cell, not an attack.
constexpr XmlSaxOptions kPartOptions{.long_texts = true};

bool hex4(std::string_view s, size_t at, uint32_t& unit) {
    if (at + 4 > s.size()) return false;
    auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + 4, unit, 16);
    return ec == std::errc() && end == s.data() + at + 4;
}

// Excel writes a character XML cannot carry, and the CR of a line break, as
// _xHHHH_ (UTF-16, a pair of them for a character beyond the first plane),
// and an underscore that would read as such an escape as _x005F_.
void escapes_decode(std::string& s) {
    size_t at = s.find("_x");
    if (at == std::string::npos) return;
    std::string out(s, 0, at);
    out.reserve(s.size());
    auto escape = [&](size_t i, uint32_t& unit) {
        return s.compare(i, 2, "_x") == 0 && i + 7 <= s.size() && s[i + 6] == '_' && hex4(s, i + 2, unit);
    };
    for (size_t i = at; i < s.size();) {
        uint32_t unit = 0, low = 0;
        if (!escape(i, unit)) {
            out += s[i++];
            continue;
        }
        i += 7;
        if (unit >= 0xD800 && unit < 0xDC00 && escape(i, low) && low >= 0xDC00 && low < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 7;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD;
        }
        if (unit != 0) utf8_append(out, unit);
    }
    s = std::move(out);
}

// The string items: each item's own <t>, or the <t> of every rich run;
// phonetic hints (<rPh>) are not part of the text.
class SharedStrings final : public XmlSaxHandler {
public:
    SharedStrings(std::string_view bytes, const std::string& part) : sax_(bytes, part, *this, kPartOptions) {}

    Result<std::vector<std::string>> parse() {
        while (sax_.feed()) {}
        if (sax_.fault()) return fail(*sax_.fault());
        return std::move(out_);
    }

private:
    void start(std::string_view ln, std::string_view, const XmlSaxAttrs&) override {
        if (ln == "si") in_item_ = true, item_.clear();
        else if (ln == "rPh") ++phonetic_;
        else if (ln == "t") in_t_ = in_item_ && phonetic_ == 0;
    }

    void end(std::string_view ln, std::string_view) override {
        if (ln == "t") {
            in_t_ = false;
        } else if (ln == "rPh") {
            --phonetic_;
        } else if (ln == "si" && in_item_) {
            in_item_ = false;
            escapes_decode(item_);
            if (auto charged = shared_text_charge(total_, item_.size()); !charged) return sax_.stop(charged.error());
            out_.push_back(std::move(item_));
            item_.clear();
        }
    }

    void text(std::string_view piece) override {
        if (in_t_) item_ += piece;
    }

    XmlSax sax_;
    std::vector<std::string> out_;
    std::string item_;
    bool in_item_ = false, in_t_ = false;
    int phonetic_ = 0;
    uint64_t total_ = 0;
};

// A book without the part has no shared texts, and no cell can name one.
Result<std::vector<std::string>> shared_strings(std::string_view bytes, const std::string& part) {
    if (bytes.empty()) return std::vector<std::string>{};
    return SharedStrings(bytes, part).parse();
}

// The number-format shape of every cell style (the "s" of a cell), from the
// styles part: cellXfs names a format id, numFmts holds the written codes.
Result<std::vector<SerialShape>> style_shapes(const ZipArchive& zip, const std::string& part) {
    std::vector<SerialShape> out;
    if (part.empty() || !zip.has(part)) return out;
    TK_ASSIGN(auto doc, zip_xml_part(zip, part));
    auto sheet = xml_child(*doc, "styleSheet");
    std::vector<std::pair<uint32_t, std::string>> codes;
    for (auto f : xml_child(sheet, "numFmts").children())
        if (xml_local_name(f) == "numFmt")
            codes.emplace_back(f.attribute("numFmtId").as_uint(), f.attribute("formatCode").value());
    std::vector<uint32_t> ids;
    for (auto xf : xml_child(sheet, "cellXfs").children())
        if (xml_local_name(xf) == "xf") ids.push_back(xf.attribute("numFmtId").as_uint());
    return style_shapes_from(ids, codes);
}

// At most the length of the text a stored number becomes, whatever its
// style shows (dates and times are shorter than either bound): the
// shortest digits that read back, at most 17 of them, are written without
// an exponent, so only a number far from 1 runs long.
uint64_t number_text_bound(double value) {
    const double a = std::fabs(value);
    return a == 0 || (a >= 1e-9 && a < 1e16) ? 32 : 400;
}

// Shared text numbers counted one by one up to this; a sheet naming a
// larger one has its texts made to learn whether they fit.
constexpr size_t kSharedUsesMax = size_t{1} << 22;

// A sheet part parsed as it inflates and as its cells are taken: the
// parser's place in it and the cells its last piece completed, never the
// part nor a list of the sheet's cells. Each reading inflates it anew.
class XlsxCells final : public SheetCells, private XmlSaxHandler {
public:
    XlsxCells(ZipArchive zip, std::string part, std::shared_ptr<ZipBudget> budget, BookContextWait book)
        : zip_(std::move(zip)), part_(std::move(part)), wait_(std::move(book)), budget_bytes_(std::move(budget)) {}

    Result<bool> next(WorkbookCell& out) override {
        if (!book_) {
            TK_ASSIGN(book_, wait_.get());
        }
        return take(out, true);
    }

    // The places alone, so the first reading of a sheet need not wait for
    // the shared texts nor make any text. A cell's text is still checked
    // where that is cheap (its number), and what making the texts would
    // add up to is kept; at the end, with the shared texts in, that tells
    // whether next would have failed. Where it would have, or where this
    // walk fails, the part is walked again making the texts, so the failure
    // is the one next gives first.
    Result<bool> next_place(WorkbookCell& out) override {
        auto more = take(out, false);
        if (more && *more) return true;
        if (more) {
            TK_ASSIGN(bool fits, texts_fit());
            if (fits) return false;
        }
        restart();
        for (WorkbookCell cell;;) {
            TK_ASSIGN(bool again, next(cell));
            if (!again) break;
        }
        return more;
    }

    bool restart() override {
        sax_.reset();
        pieces_.reset();
        ready_.clear();
        given_ = 0;
        at_ = Walk{};
        budget_ = SheetBudget();
        account_ = Account{};
        return true;
    }

private:
    // A cell's "t": anything not known is a number.
    enum class Kind { number, shared, inline_text, formula_text, boolean, error, date };
    static Kind kind_of(std::string_view t) {
        if (t == "s") return Kind::shared;
        if (t == "inlineStr") return Kind::inline_text;
        if (t == "str") return Kind::formula_text;
        if (t == "b") return Kind::boolean;
        if (t == "e") return Kind::error;
        if (t == "d") return Kind::date;
        return Kind::number;
    }

    // Everything a walk over the part keeps between two callbacks.
    struct Walk {
        uint32_t next_row = 0, next_col = 0, row = 0;
        bool in_data = false, in_cell = false, in_v = false, in_is = false, has_v = false, in_t = false;
        int phonetic = 0;
        Kind kind = Kind::number;
        std::string ref, value, inline_text;
        bool inline_any = false;                     // a piece of inline text that is not empty
        bool value_kept = true;                      // the value is made (a places walk makes only what it parses)
        uint64_t value_bytes = 0, inline_bytes = 0;  // the pieces' lengths, at least their texts
        uint32_t style = 0;
    };
    // What a places walk adds up instead of making the texts.
    struct Account {
        uint64_t bytes = 0;                 // at least the texts but the shared ones
        std::vector<uint32_t> shared_uses;  // cells by shared text number
        bool unsure = false;                // a shared number past kSharedUsesMax
    };

    // The next cell of the reading, parsing a piece more whenever those the
    // last one completed are all handed out. A reading makes its texts or
    // only its places from its first cell on.
    Result<bool> take(WorkbookCell& out, bool texts) {
        if (!sax_) {
            texts_ = texts;
            TK_ASSIGN(pieces_, zip_.pieces(part_, budget_bytes_));
            sax_.emplace(XmlSaxSource([this] { return pieces_->next(); }), part_, static_cast<XmlSaxHandler&>(*this),
                         kPartOptions);
        }
        while (given_ == ready_.size()) {
            ready_.clear();
            given_ = 0;
            if (!sax_->feed()) {
                if (sax_->fault()) return fail(*sax_->fault());
                return false;
            }
        }
        out = std::move(ready_[given_++]);
        return true;
    }

    void stop(Error why) { sax_->stop(std::move(why)); }

    void start(std::string_view ln, std::string_view, const XmlSaxAttrs& attrs) override {
        Walk& w = at_;
        if (ln == "sheetData") {
            w.in_data = true;
        } else if (!w.in_data) {
            return;
        } else if (ln == "row") {
            w.row = w.next_row;
            if (attrs.get("r", attr_)) {
                unsigned long long v = 0;
                auto [end, ec] = std::from_chars(attr_.data(), attr_.data() + attr_.size(), v);
                if (ec != std::errc() || v == 0 || v > (1u << 24))
                    return stop(Error(fmt::format("nomor baris \"{}\" tidak sah", attr_)));
                w.row = static_cast<uint32_t>(v - 1);
            }
            w.next_row = w.row + 1;
            w.next_col = 0;
        } else if (ln == "c") {
            attrs.get("t", attr_);
            w.kind = kind_of(attr_);
            attrs.get("r", w.ref);
            w.style = 0;
            if (texts_) {
                attrs.get("s", attr_);
                std::from_chars(attr_.data(), attr_.data() + attr_.size(), w.style);
            }
            w.value.clear();
            w.inline_text.clear();
            w.has_v = w.in_is = w.inline_any = false;
            w.phonetic = 0;
            w.value_bytes = w.inline_bytes = 0;
            // A places walk parses the value of a number and of a shared
            // text; the others it only measures.
            w.value_kept = texts_ || w.kind == Kind::shared || w.kind == Kind::number;
            w.in_cell = true;
        } else if (!w.in_cell) {
            return;
        } else if (ln == "v") {
            w.in_v = w.has_v = true;
        } else if (ln == "is") {
            w.in_is = true;
        } else if (ln == "rPh") {
            ++w.phonetic;
        } else if (ln == "t" && w.in_is) {
            w.in_t = w.phonetic == 0;
        }
    }

    void end(std::string_view ln, std::string_view) override {
        Walk& w = at_;
        if (ln == "sheetData") {
            w.in_data = false;
        } else if (!w.in_data || !w.in_cell) {
            return;
        } else if (ln == "c") {
            w.in_cell = false;
            WorkbookCell& cell = ready_.emplace_back();
            auto valued = texts_ ? cell_done(cell) : place_done(cell);
            if (!valued || !*valued) ready_.pop_back();
            if (!valued) stop(std::move(valued).error());
        } else if (ln == "v") {
            w.in_v = false;
        } else if (ln == "rPh") {
            --w.phonetic;
        } else if (ln == "t" && w.in_is) {
            w.in_t = false;
        }
    }

    void text(std::string_view piece) override {
        Walk& w = at_;
        if (!w.in_cell || (!w.in_v && !w.in_t)) return;
        if (!w.in_v) w.inline_any = w.inline_any || !piece.empty();
        if (w.in_v ? !w.value_kept : !texts_) {
            // A text's length in the part bounds its cell's text, which
            // only loses characters on its way there.
            (w.in_v ? w.value_bytes : w.inline_bytes) += piece.size();
            return;
        }
        (w.in_v ? w.value : w.inline_text) += piece;
    }

    // The cell just closed: its place, from its reference or its neighbour.
    Status place_of(uint32_t& row, uint32_t& col) {
        Walk& w = at_;
        row = w.row;
        col = w.next_col;
        if (!w.ref.empty() && !cell_ref_parse(w.ref, row, col))
            return fail(fmt::format("alamat sel \"{}\" tidak sah", w.ref));
        w.next_col = col + 1;
        return {};
    }

    // Whether the cell just closed holds a value, which both walks decide
    // alike: an error value holds its place, a formatted cell without a
    // value and an inline text cell with nothing in it do not.
    bool valued() const {
        const Walk& w = at_;
        if (w.kind == Kind::inline_text) return w.in_is || w.inline_any || w.has_v;
        // A shared text cell without a number names no text: some writers
        // leave such cells in place of empty ones.
        if (w.kind == Kind::shared) return w.has_v && w.value.find_first_not_of(" \t\r\n") != std::string::npos;
        return w.has_v;
    }

    Error shared_missing() const {
        return Error(fmt::format("sel {}: nomor teks bersama \"{}\" tidak ada", at_.ref, at_.value));
    }

    Result<size_t> shared_number() const {
        const std::string& v = at_.value;
        size_t idx = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), idx);
        if (ec != std::errc() || end != v.data() + v.size()) return fail(shared_missing());
        return idx;
    }

    static std::string ooxml_text(std::string text) {
        escapes_decode(text);
        return stored_text(text);
    }

    // The cell just closed; false for one that holds no value.
    Result<bool> cell_done(WorkbookCell& out) {
        const Walk& w = at_;
        uint32_t cr = 0, cc = 0;
        TK_TRY(place_of(cr, cc));
        if (!valued()) return false;
        std::string text;
        switch (w.kind) {
            case Kind::inline_text: text = ooxml_text(w.inline_text); break;
            case Kind::shared: {
                TK_ASSIGN(size_t idx, shared_number());
                auto shared = book_->shared_text(idx);
                if (!shared) return fail(shared_missing());
                text = std::move(*shared);
                break;
            }
            case Kind::formula_text: text = ooxml_text(w.value); break;
            case Kind::boolean: text = stored_bool_text(w.value == "1" || w.value == "true"); break;
            case Kind::error: break;  // holds a place in the sheet but no text
            case Kind::date: text = w.value; break;
            case Kind::number: {
                TK_ASSIGN(double num, number_parse(w.value, cr, cc));
                text = book_->number_text(num, w.style);
                break;
            }
        }
        TK_TRY(budget_.take(1, text.size()));
        out.row = cr;
        out.col = cc;
        out.text = std::move(text);
        return true;
    }

    // The same cell for a places walk: everything cell_done fails on that
    // needs no shared text, and the texts' length kept instead of made.
    Result<bool> place_done(WorkbookCell& out) {
        const Walk& w = at_;
        uint32_t cr = 0, cc = 0;
        TK_TRY(place_of(cr, cc));
        if (!valued()) return false;
        uint64_t bytes = 0;
        switch (w.kind) {
            case Kind::inline_text: bytes = w.inline_bytes; break;
            case Kind::shared: {
                TK_ASSIGN(size_t idx, shared_number());
                auto& uses = account_.shared_uses;
                if (idx >= kSharedUsesMax) account_.unsure = true;
                else if (idx >= uses.size()) uses.resize(idx + 1);
                if (idx < uses.size()) ++uses[idx];
                break;
            }
            case Kind::formula_text:
            case Kind::date: bytes = w.value_bytes; break;
            case Kind::boolean: bytes = 5; break;
            case Kind::error: break;
            case Kind::number: {
                TK_ASSIGN(double num, number_parse(w.value, cr, cc));
                bytes = number_text_bound(num);
                break;
            }
        }
        TK_TRY(budget_.take(1, 0));
        account_.bytes += bytes;
        out.row = cr;
        out.col = cc;
        out.text.clear();
        return true;
    }

    // After a places walk: whether the texts next makes would have been
    // found and stayed within the sheet's text bound.
    Result<bool> texts_fit() {
        if (!book_) {
            TK_ASSIGN(book_, wait_.get());
        }
        if (account_.unsure) return false;
        uint64_t total = account_.bytes;
        const auto& uses = account_.shared_uses;
        for (size_t i = 0; i < uses.size(); ++i) {
            if (uses[i] == 0) continue;
            if (i >= book_->strings.size()) return false;
            total += uint64_t{uses[i]} * book_->strings[i].size();
        }
        return total <= kSheetMaxTextBytes;
    }

    ZipArchive zip_;
    std::string part_;
    BookContextWait wait_;
    std::shared_ptr<const BookContext> book_;
    SheetBudget budget_;
    Walk at_;
    Account account_;
    std::string attr_;
    bool texts_ = true;
    // The cells the last piece completed, and how many are handed out.
    std::vector<WorkbookCell> ready_;
    size_t given_ = 0;
    std::shared_ptr<ZipBudget> budget_bytes_;
    std::optional<ZipPieces> pieces_;
    std::optional<XmlSax> sax_;
};

}  // namespace

Result<Workbook> xlsx_open(const std::string& path) {
    auto opened = ZipArchive::open(path);
    if (!opened) {
        if (workbook_encrypted_container(path)) return fail(kWorkbookPasswordProtected);
        return fail(std::move(opened).error());
    }
    const ZipArchive zip = std::move(*opened);
    std::string book = zip.find("xl/workbook.xml");
    if (const std::string root_rels = zip.find("_rels/.rels"); !root_rels.empty()) {
        TK_ASSIGN(auto root, zip_xml_part(zip, root_rels));
        for (auto r : xml_child(*root, "Relationships").children())
            if (std::string_view(r.attribute("Type").value()).ends_with("/officeDocument"))
                book = zip.find(part_resolve("", r.attribute("Target").value()));
    }
    if (book.empty() || !ascii_lower(book).ends_with(".xml"))
        return fail("bukan buku kerja XLSX: bagian workbook.xml tidak ada");
    TK_ASSIGN(auto doc, zip_xml_part(zip, book));
    TK_ASSIGN(auto rels, relationships(zip, book));

    auto sheets_node = xml_child(xml_child(*doc, "workbook"), "sheets");
    Workbook out;
    std::vector<std::string> parts;
    for (auto s : sheets_node.children()) {
        if (xml_local_name(s) != "sheet") continue;
        out.sheets.push_back(s.attribute("name").value());
        std::string_view rid = xml_attr(s, "id").value();
        std::string target;
        for (const auto& r : rels)
            if (r.id == rid) target = r.target;
        parts.push_back(std::move(target));
    }
    std::string sst_part, styles_part;
    for (const auto& r : rels) {
        if (r.type.ends_with("/sharedStrings")) sst_part = r.target;
        if (r.type.ends_with("/styles")) styles_part = r.target;
    }
    if (sst_part.empty()) sst_part = zip.find("xl/sharedStrings.xml");
    if (styles_part.empty()) styles_part = zip.find("xl/styles.xml");
    auto pr = xml_child(xml_child(*doc, "workbook"), "workbookPr");
    std::string_view date1904 = pr.attribute("date1904").value();
    const bool epoch_1904 = date1904 == "1" || date1904 == "true";

    out.streams = true;
    out.open_sheet = book_sheet_opener(
        std::move(parts),
        [zip, sst_part, styles_part, epoch_1904]() -> Result<BookContextMake> {
            std::string sst;
            if (!sst_part.empty() && zip.has(sst_part)) {
                TK_ASSIGN(sst, zip.read(sst_part));
            }
            // The styles are small and read here.
            return book_context_make(std::move(sst), style_shapes(zip, styles_part), epoch_1904,
                                     [sst_part](std::string_view bytes) { return shared_strings(bytes, sst_part); });
        },
        [zip](size_t, const std::string& part, BookContextWait book) -> Result<std::unique_ptr<SheetCells>> {
            if (!zip.has(part)) return fail(fmt::format("bagian \"{}\" tidak ada", part));
            return std::make_unique<XlsxCells>(zip, part, std::make_shared<ZipBudget>(), std::move(book));
        });
    return out;
}

}  // namespace tk
