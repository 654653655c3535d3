// The compound file is opened with libgsf; the BIFF8 records are walked
// here. Only the workbook globals that say how a number is shown (the
// formats, the cell formats, the date system and the sheet offsets) and the
// chosen sheet's formula, string and boolean records are looked at.
#include "import/xls_biff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include "import/binary_records.h"
#include "import/workbook.h"
#include "lib/unicode.h"

namespace tk {

namespace {

enum : uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kBoundSheet = 0x0085,
    kFormat = 0x041E,
    kCellFormat = 0x00E0,
    kDateMode = 0x0022,
    kFormula = 0x0006,
    kString = 0x0207,
    kBoolErr = 0x0205,
    kContinue = 0x003C,
};

struct GObjectUnref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

Result<std::string> workbook_stream(std::string_view file) {
    GPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()),
                                              static_cast<gsf_off_t>(file.size()), FALSE));
    GError* err = nullptr;
    GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &err));
    if (!ole) {
        std::string why = err ? err->message : "bukan berkas majemuk";
        if (err) g_error_free(err);
        return fail(Error("bukan buku kerja XLS").caused_by(why));
    }
    GPtr<GsfInput> stream(gsf_infile_child_by_name(ole.get(), "Workbook"));
    if (!stream) return std::string();  // BIFF5 "Book" or no workbook: freexl's reading stands
    const gsf_off_t size = gsf_input_size(stream.get());
    std::string out(static_cast<size_t>(size), '\0');
    if (size > 0 && !gsf_input_read(stream.get(), static_cast<size_t>(size), reinterpret_cast<guint8*>(out.data())))
        return fail("aliran buku kerja XLS terpotong");
    return out;
}

using Rec = BinaryRecord;

// The workbook stream is read as far as it is whole: a record cut short
// ends it like its end (what was read before stands).
class Records {
public:
    explicit Records(std::string_view data, size_t at = 0) : reader_(data, RecordHeader::biff, at) {}
    bool next(Rec& r) { return reader_.next(r).value_or(false); }

private:
    RecordReader reader_;
};

// Characters of an XLUnicodeString: one byte each (the low half of UTF-16)
// or two; `bytes` is what is left of the record.
std::string chars_text(std::string_view bytes, size_t count, bool wide) {
    if (wide) return utf16le_text(bytes, count);
    std::string out;
    count = std::min(count, bytes.size());
    for (size_t i = 0; i < count; ++i) utf8_append(out, static_cast<uint8_t>(bytes[i]));
    return out;
}

// A string record's text, which a continue record may carry on; each
// continuation starts with its own width flag.
std::string string_record(const Rec& first, Records& rest) {
    if (first.body.size() < 3) return {};
    size_t want = le16(first.body, 0);
    bool wide = first.body[2] & 1;
    std::string_view chars = first.body.substr(3);
    std::string out = chars_text(chars, want, wide);
    size_t got = std::min(want, wide ? chars.size() / 2 : chars.size());
    Rec r;
    Records peek = rest;
    while (got < want && peek.next(r) && r.type == kContinue && !r.body.empty()) {
        rest = peek;
        wide = r.body[0] & 1;
        std::string_view more = r.body.substr(1);
        size_t n = std::min(want - got, wide ? more.size() / 2 : more.size());
        out += chars_text(more, n, wide);
        got += n;
    }
    return out;
}

}  // namespace

Result<std::unordered_map<uint32_t, std::string>> xls_formula_cells(std::string_view file_bytes,
                                                                   const std::vector<std::string>& sheet_names,
                                                                   size_t index) {
    TK_ASSIGN(std::string stream, workbook_stream(file_bytes));
    return xls_stream_formula_cells(stream, sheet_names, index);
}

std::unordered_map<uint32_t, std::string> xls_stream_formula_cells(std::string_view stream,
                                                                   const std::vector<std::string>& sheet_names,
                                                                   size_t index) {
    std::unordered_map<uint32_t, std::string> out;
    Records globals(stream);
    Rec r;
    if (!globals.next(r) || r.type != kBof || r.body.size() < 2 || le16(r.body, 0) != 0x0600) return out;

    std::vector<std::pair<uint16_t, std::string>> codes;
    std::vector<uint16_t> xf_formats;
    std::vector<std::pair<uint32_t, std::string>> sheets;  // stream offset, name
    bool epoch_1904 = false;
    while (globals.next(r) && r.type != kEof) {
        if (r.type == kFormat && r.body.size() >= 5) {
            codes.emplace_back(le16(r.body, 0),
                               chars_text(r.body.substr(5), le16(r.body, 2), r.body[4] & 1));
        } else if (r.type == kCellFormat && r.body.size() >= 4) {
            xf_formats.push_back(le16(r.body, 2));
        } else if (r.type == kDateMode && r.body.size() >= 2) {
            epoch_1904 = le16(r.body, 0) != 0;
        } else if (r.type == kBoundSheet && r.body.size() >= 8) {
            sheets.emplace_back(le32(r.body, 0),
                                chars_text(r.body.substr(8), static_cast<uint8_t>(r.body[6]), r.body[7] & 1));
        }
    }
    // freexl lists worksheets only; its i-th name is the next sheet of the
    // stream that bears it.
    std::optional<uint32_t> offset;
    for (size_t i = 0, at = 0; i <= index && i < sheet_names.size(); ++i) {
        while (at < sheets.size() && sheets[at].second != sheet_names[i]) ++at;
        if (at == sheets.size()) break;
        if (i == index) offset = sheets[at].first;
        ++at;
    }
    if (!offset || *offset >= stream.size()) return out;

    auto shape_of = [&](uint16_t xf) {
        if (xf >= xf_formats.size()) return SerialShape::number;
        const uint16_t id = xf_formats[xf];
        for (const auto& [fid, code] : codes)
            if (fid == id) return number_format_shape(id, code);
        return number_format_shape(id, "");
    };

    Records sheet(stream, *offset);
    if (!sheet.next(r) || r.type != kBof) return out;
    while (sheet.next(r) && r.type != kEof) {
        if (r.type == kFormula && r.body.size() >= 14) {
            const uint32_t key = (uint32_t{le16(r.body, 0)} << 16) | le16(r.body, 2);
            const uint16_t xf = le16(r.body, 4);
            std::string_view val = r.body.substr(6, 8);
            if (static_cast<uint8_t>(val[6]) == 0xFF && static_cast<uint8_t>(val[7]) == 0xFF) {
                switch (val[0]) {
                    case 0: {  // text, in the string record that follows
                        Records peek = sheet;
                        Rec s;
                        std::string text;
                        while (peek.next(s) && s.type != kString && s.type != kEof && s.type != kFormula) {}
                        if (s.type == kString) {
                            sheet = peek;
                            text = string_record(s, sheet);
                        }
                        out[key] = utf8_trim(text);
                        break;
                    }
                    case 1: out[key] = val[2] ? "true" : "false"; break;
                    default: out[key] = ""; break;  // an error, or the empty text: a place without text
                }
            } else {
                double v;
                std::memcpy(&v, val.data(), 8);
                out[key] = cell_serial_text(v, shape_of(xf), epoch_1904);
            }
        } else if (r.type == kBoolErr && r.body.size() >= 8) {
            const uint32_t key = (uint32_t{le16(r.body, 0)} << 16) | le16(r.body, 2);
            out[key] = r.body[7] ? "" : (r.body[6] ? "true" : "false");
        }
    }
    return out;
}

}  // namespace tk
