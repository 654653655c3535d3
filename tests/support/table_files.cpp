/*
 * Writes spreadsheets and zip archives as test input. XLSX goes through libxlsxwriter, while ODS,
 * XLSB and hand-written XLSX sheets are assembled as strings in memory and handed to zip_write as
 * named members. The cell writers take the same sheets, in which dates, times and durations are
 * day counts in the 1900 system and the cell kind decides how each is marked. For very large
 * members a libzip callback produces the bytes while the archive is being closed. Failures in
 * libzip and on closing a workbook are thrown as runtime_error.
 */
#include "support/table_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <xlsxwriter.h>
#include <zip.h>

namespace tk::testing {

namespace {

// Works byte by byte, so UTF-8 sequences pass through unchanged. Apostrophes are not escaped, so
// attribute values have to stand in double quotes.
std::string xml_escape_text(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// ISO date of a serial day in the 1900 system (serials after February 1900).
std::string serial_iso_date(double serial) {
    // 25569 is the serial of 1970-01-01, and 719468 moves the origin to 1 March of year 0, so that
    // a leap day is the last day of its year. Serial 43831 gives z = 737730.
    int64_t z = static_cast<int64_t>(std::floor(serial)) - 25569 + 719468;  // days since 1970 shifted
    // An era is 400 years, or 146097 days; the adjustment makes the division round down for
    // negative z too. For 737730 the era is 5 and the day within it 7245.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365: 7245 less 4 is 7241, which gives year 19 of
    // the era, so y is 2019.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = static_cast<int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and (153 * mp + 2) / 5 is the number of days before month mp.
    // Day 306 gives mp = 10, hence day 1 of month 1.
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year, so 2019 becomes 2020 and the result
    // is 2020-01-01.
    std::string date = fmt::format("{:04}-{:02}-{:02}", y + (m <= 2), m, d);
    // The fraction of the day becomes seconds, so a serial ending in .5 adds T12:00:00. A whole
    // day is written as a date without a time.
    const int64_t seconds = std::llround((serial - std::floor(serial)) * 86400);
    if (seconds == 0) return date;
    return date + fmt::format("T{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// A member of `size` bytes of a repeated pattern, produced while libzip
// deflates it, so a test can write a part that inflates to hundreds of
// megabytes without holding it.
struct SpacesSource {
    // `at` counts the bytes already delivered and so also sets the place in the pattern where the
    // next read goes on.
    zip_uint64_t size = 0, at = 0;
    // Must not be empty, since the callback takes positions modulo its length.
    std::string pattern = " ";
};

// Answers libzip's requests for one SpacesSource. libzip calls it while the archive is being
// closed, after the function that added the member has set everything up.
zip_int64_t spaces_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* src = static_cast<SpacesSource*>(user);
    switch (cmd) {
        // Starting again from 0 lets the source be opened more than once.
        case ZIP_SOURCE_OPEN: src->at = 0; return 0;
        case ZIP_SOURCE_READ: {
            // Once everything is delivered this is 0, which libzip takes as the end of the data.
            zip_uint64_t n = std::min(len, src->size - src->at);
            auto* out = static_cast<char*>(data);
            const size_t k = src->pattern.size();
            // Copies whole stretches of the pattern instead of single bytes, starting in the
            // middle where the last read stopped. With pattern "abc", at = 4 and n = 5, the first
            // run copies "bc" and the second "abc".
            for (zip_uint64_t i = 0; i < n;) {
                const size_t from = static_cast<size_t>((src->at + i) % k);
                const size_t run = std::min<zip_uint64_t>(k - from, n - i);
                std::memcpy(out + i, src->pattern.data() + from, run);
                i += run;
            }
            src->at += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            // Size is the one field filled in, and its bit in `valid` tells libzip that it may
            // rely on it.
            st->size = src->size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
        // libzip owns the source once it is made, and this request is where the object from
        // zip_write_with_repeats is deleted.
        case ZIP_SOURCE_FREE: delete src; return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Seeking is not in the list, so libzip can read this source just from front to back.
            // The -1 ends the argument list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
    }
}

}  // namespace

void zip_write(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& members) {
    std::filesystem::create_directories(file.parent_path());
    int err = 0;
    // ZIP_TRUNCATE discards what an existing file held, so the archive contains these members and
    // no others.
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& [name, content] : members) {
        // libzip keeps no piece for an empty member, so it would never free
        // a buffer handed over for one.
        void* copy = content.empty() ? nullptr : std::malloc(content.size());
        if (copy) std::memcpy(copy, content.data(), content.size());
        // The last argument hands the buffer to libzip, which releases it with free; that is why
        // it comes from malloc. The bytes are needed until zip_close has written them.
        zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
        // Members keep the order of the list. A repeated name replaces the earlier member.
        if (zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) throw std::runtime_error("zip_file_add failed");
    }
    // The archive is written at this point, so disk errors show up here rather than when members
    // are added.
    if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

void zip_write_with_repeats(const std::filesystem::path& file,
                            const std::vector<std::pair<std::string, std::string>>& members,
                            const std::string& big_name, uint64_t big_size, const std::string& pattern) {
    // The ordinary members are written and closed first; the archive is then opened again, without
    // truncating, to add the large one.
    zip_write(file, members);
    int err = 0;
    zip_t* z = zip_open(file.c_str(), 0, &err);
    if (!z) throw std::runtime_error("zip_open failed");
    zip_source_t* src = zip_source_function(z, spaces_callback, new SpacesSource{big_size, 0, pattern});
    // A source that could not be made is turned into the same failure value as a failed add, so
    // one check covers both.
    zip_int64_t at = src ? zip_file_add(z, big_name.c_str(), src, ZIP_FL_OVERWRITE) : -1;
    if (at < 0) throw std::runtime_error("zip_file_add failed");
    // Level 1 is deflate's fastest setting, which matters for big members. A one-byte pattern
    // keeps libzip's default.
    if (pattern.size() > 1) zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
    if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

void zip_write_with_spaces(const std::filesystem::path& file,
                           const std::vector<std::pair<std::string, std::string>>& members,
                           const std::string& big_name, uint64_t big_size) {
    zip_write_with_repeats(file, members, big_name, big_size, " ");
}

void xlsx_write(const std::filesystem::path& file, const std::vector<FixtureSheet>& sheets) {
    std::filesystem::create_directories(file.parent_path());
    lxw_workbook* wb = workbook_new(file.c_str());
    // A date is stored as a plain number, and the number format alone marks it as a date, a time
    // or a duration.
    lxw_format* date_fmt = workbook_add_format(wb);
    format_set_num_format(date_fmt, "yyyy-mm-dd");
    lxw_format* datetime_fmt = workbook_add_format(wb);
    format_set_num_format(datetime_fmt, "yyyy-mm-dd hh:mm");
    lxw_format* time_fmt = workbook_add_format(wb);
    format_set_num_format(time_fmt, "hh:mm:ss");
    lxw_format* duration_fmt = workbook_add_format(wb);
    // The brackets let hours run past 24: 1.5 shows as 36:00:00, where the time format would show
    // 12:00:00.
    format_set_num_format(duration_fmt, "[h]:mm:ss");
    for (const auto& sheet : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name.c_str());
        for (const auto& c : sheet.cells) {
            switch (c.kind) {
                case FixtureCell::text: worksheet_write_string(ws, c.row, static_cast<lxw_col_t>(c.col), c.str.c_str(), nullptr); break;
                case FixtureCell::number: worksheet_write_number(ws, c.row, static_cast<lxw_col_t>(c.col), c.num, nullptr); break;
                case FixtureCell::boolean: worksheet_write_boolean(ws, c.row, static_cast<lxw_col_t>(c.col), c.num != 0, nullptr); break;
                case FixtureCell::date:
                    worksheet_write_number(ws, c.row, static_cast<lxw_col_t>(c.col), c.num,
                                           c.num == std::trunc(c.num) ? date_fmt : datetime_fmt);
                    break;
                case FixtureCell::time:
                    worksheet_write_number(ws, c.row, static_cast<lxw_col_t>(c.col), c.num, time_fmt);
                    break;
                case FixtureCell::duration:
                    worksheet_write_number(ws, c.row, static_cast<lxw_col_t>(c.col), c.num, duration_fmt);
                    break;
            }
        }
    }
    // libxlsxwriter writes the file and releases the workbook with its sheets and formats here.
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook_close failed");
}

// Cells may come in any order, as each row is gathered by searching the whole sheet. No two cells
// may share a row and column, because a cell's position follows from what is written before it.
void ods_write(const std::filesystem::path& file, const std::vector<FixtureSheet>& sheets) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
        "<office:body><office:spreadsheet>";
    for (const auto& sheet : sheets) {
        xml += fmt::format("<table:table table:name=\"{}\">", xml_escape_text(sheet.name));
        // One past the last used row, so a sheet without cells skips the loop.
        uint32_t max_row = 0;
        for (const auto& c : sheet.cells) max_row = std::max(max_row, c.row + 1);
        // Empty rows and cells as spreadsheet programs write them: one
        // element with a repeat count.
        uint32_t row = 0;
        while (row < max_row) {
            std::vector<const FixtureCell*> line;
            for (const auto& c : sheet.cells)
                if (c.row == row) line.push_back(&c);
            if (line.empty()) {
                // Ends up at least 1, because the current row is already known to be empty. With
                // cells in rows 0 and 5, the run found at row 1 is 4.
                uint32_t run = 0;
                while (row + run < max_row) {
                    bool any = false;
                    for (const auto& c : sheet.cells) any |= c.row == row + run;
                    if (any) break;
                    ++run;
                }
                xml += fmt::format("<table:table-row table:number-rows-repeated=\"{}\"><table:table-cell/></table:table-row>", run);
                row += run;
                continue;
            }
            // The gap before a cell is measured from the one on its left, so the columns must
            // rise.
            std::sort(line.begin(), line.end(), [](auto* a, auto* b) { return a->col < b->col; });
            xml += "<table:table-row>";
            uint32_t col = 0;
            for (const auto* c : line) {
                // Cells in columns 1 and 4 give one empty cell, the first cell, two empty cells
                // and the second.
                if (c->col > col)
                    xml += fmt::format("<table:table-cell table:number-columns-repeated=\"{}\"/>", c->col - col);
                switch (c->kind) {
                    case FixtureCell::text:
                        xml += fmt::format("<table:table-cell office:value-type=\"string\"><text:p>{}</text:p></table:table-cell>",
                                           xml_escape_text(c->str));
                        break;
                    case FixtureCell::number:
                        xml += fmt::format("<table:table-cell office:value-type=\"float\" office:value=\"{}\"><text:p>{}</text:p></table:table-cell>",
                                           c->num, c->num);
                        break;
                    case FixtureCell::boolean:
                        // The visible text is just x, so the value has to come from the attribute;
                        // dates and times are written the same way.
                        xml += fmt::format("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"{}\"><text:p>x</text:p></table:table-cell>",
                                           c->num != 0 ? "true" : "false");
                        break;
                    case FixtureCell::date:
                        xml += fmt::format("<table:table-cell office:value-type=\"date\" office:date-value=\"{}\"><text:p>x</text:p></table:table-cell>",
                                           serial_iso_date(c->num));
                        break;
                    case FixtureCell::time:
                    case FixtureCell::duration: {
                        // Hours are not wrapped at 24, so 1.5 days are 129600 seconds and become
                        // PT36H00M00S.
                        const int64_t sec = std::llround(c->num * 86400);
                        xml += fmt::format("<table:table-cell office:value-type=\"time\" office:time-value=\"PT{:02}H{:02}M{:02}S\"><text:p>x</text:p></table:table-cell>",
                                           sec / 3600, sec / 60 % 60, sec % 60);
                        break;
                    }
                }
                col = c->col + 1;
            }
            // Trailing filler after the last cell: a reader must not count these 1000 cells as
            // used columns.
            xml += "<table:table-cell table:number-columns-repeated=\"1000\"/></table:table-row>";
            ++row;
        }
        // Expanded literally, this one element would stand for over a billion cells, so a reader
        // has to treat trailing repeats as empty space.
        xml += "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>";
        xml += "</table:table>";
    }
    xml += "</office:spreadsheet></office:body></office:document-content>";
    // The mimetype member goes first, where the OpenDocument format expects it.
    zip_write(file, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", xml}});
}

namespace {

// XLSB records: a type and a length, each written 7 bits a byte with the
// high bit saying another byte follows.
void put_varint(std::string& out, uint32_t v, int max_bytes) {
    // The lowest 7 bits go first: 300 becomes AC 02, and a value below 128 takes one byte. Bits
    // that do not fit in max_bytes are dropped, so two bytes hold values below 16384 and four hold
    // values below 2^28.
    for (int i = 0; i < max_bytes; ++i) {
        uint8_t b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        out.push_back(static_cast<char>(b));
        if (!v) break;
    }
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes text as a count followed by little-endian UTF-16. The input must be valid UTF-8, since
// the continuation bytes are read without a check.
void put_wide(std::string& out, std::string_view utf8) {
    std::u16string u;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        int n;
        // The leading bits of the first byte tell the length of the sequence. C3 A9 has the
        // two-byte form and gives E9.
        if (c < 0x80) cp = c, n = 1;
        else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
        else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(n);
        // Characters beyond 16 bits become a surrogate pair: U+1F600 is written as D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            u.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            u.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            u.push_back(static_cast<char16_t>(cp));
        }
    }
    // The count is in UTF-16 units, neither bytes nor characters, so a surrogate pair counts as 2.
    put_u32(out, static_cast<uint32_t>(u.size()));
    for (char16_t ch : u) {
        out.push_back(static_cast<char>(ch & 0xFF));
        out.push_back(static_cast<char>(ch >> 8));
    }
}

// The length covers the body alone. A marker record with an empty body is its type followed by a
// zero byte.
void record(std::string& out, uint32_t type, const std::string& body) {
    put_varint(out, type, 2);
    put_varint(out, static_cast<uint32_t>(body.size()), 4);
    out += body;
}

// Style 0 is plain; 1 to 4 show dates, date-times, times and durations
// (formats 164 to 167).
std::string cell_head(uint32_t col, uint32_t style = 0) {
    // The row is missing here because a cell belongs to the last row record written before it.
    std::string h;
    put_u32(h, col);
    put_u32(h, style);
    return h;
}

void put_u16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// The position in the second format list is the style number a cell refers to, so that list must
// stay in step with the style choice in xlsb_write.
std::string xlsb_styles() {
    std::string st, fmt164, fmt165;
    // A format record is the number that the cell formats refer to, followed by the pattern text.
    put_u16(fmt164, 164);
    put_wide(fmt164, "yyyy\\-mm\\-dd");
    put_u16(fmt165, 165);
    put_wide(fmt165, "yyyy-mm-dd hh:mm:ss");
    std::string fmt166, fmt167;
    put_u16(fmt166, 166);
    put_wide(fmt166, "hh:mm:ss");
    put_u16(fmt167, 167);
    put_wide(fmt167, "[h]:mm:ss");
    record(st, 0x116, "");  // style sheet begins
    record(st, 0x2C, fmt164);
    record(st, 0x2C, fmt165);
    record(st, 0x2C, fmt166);
    record(st, 0x2C, fmt167);
    // A named-style list first: its cell formats must not be counted.
    record(st, 0x272, "");
    // If this entry were counted, style 0 would lead to format 14, a built-in date, and plain
    // numbers would read as dates.
    for (uint16_t id : {uint16_t{14}}) {
        std::string xf;
        put_u16(xf, 0xFFFF);
        put_u16(xf, id);
        xf += std::string(12, '\0');
        record(st, 0x2F, xf);
    }
    record(st, 0x273, "");
    record(st, 0x269, "");
    // In this order style 0 is the general format, 1 is 164, 2 is 165, 3 is 166 and 4 is 167.
    for (uint16_t id : {uint16_t{0}, uint16_t{164}, uint16_t{165}, uint16_t{166}, uint16_t{167}}) {
        std::string xf;
        put_u16(xf, 0);
        put_u16(xf, id);
        xf += std::string(12, '\0');
        record(st, 0x2F, xf);
    }
    record(st, 0x26A, "");
    record(st, 0x117, "");
    return st;
}

}  // namespace

// Sheets are written first, and the shared strings gather along the way. The string table, the
// relationships and the workbook can thus be completed only after the last sheet.
void xlsb_write(const std::filesystem::path& file, const std::vector<FixtureSheet>& sheets) {
    std::vector<std::pair<std::string, std::string>> members;
    std::string book, rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    record(book, 0x83, "");  // workbook begins
    record(book, 0x8F, "");  // sheet list begins
    std::vector<std::string> strings;
    for (size_t i = 0; i < sheets.size(); ++i) {
        std::string body;
        put_u32(body, 0);  // visible
        put_u32(body, static_cast<uint32_t>(i + 1));
        // The rId text ties this sheet to its relationship below, whose target must match the
        // member name given to the sheet's records.
        put_wide(body, fmt::format("rId{}", i + 1));
        put_wide(body, sheets[i].name);
        record(book, 0x9C, body);
        rels += fmt::format(
            "<Relationship Id=\"rId{}\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet{}.bin\"/>",
            i + 1, i + 1);

        std::string ws;
        record(ws, 0x81, "");  // worksheet begins
        record(ws, 0x91, "");  // sheet data begins
        std::vector<FixtureCell> cells = sheets[i].cells;
        // Sorts a copy, leaving the caller's sheet alone. The order is needed because a row record
        // is written whenever the row changes.
        std::sort(cells.begin(), cells.end(), [](auto& a, auto& b) { return std::tie(a.row, a.col) < std::tie(b.row, b.col); });
        // Starting at -1 makes row 0 differ as well and get its record.
        int64_t row = -1;
        for (const auto& c : cells) {
            if (c.row != row) {
                std::string hdr;
                put_u32(hdr, c.row);
                hdr += std::string(13, '\0');
                record(ws, 0x00, hdr);
                row = c.row;
            }
            const uint32_t style = c.kind == FixtureCell::duration ? 4
                                   : c.kind == FixtureCell::time ? 3
                                   : c.kind != FixtureCell::date ? 0
                                   : c.num == std::trunc(c.num) ? 1 : 2;
            std::string body = cell_head(c.col, style);
            switch (c.kind) {
                case FixtureCell::text: {
                    // Texts alternate between the shared table and inline
                    // cells, so both record kinds are read.
                    if (strings.size() % 2 == 0) {
                        // The index is taken before the push, so it is the slot the text is about
                        // to get.
                        put_u32(body, static_cast<uint32_t>(strings.size()));
                        strings.push_back(c.str);
                        record(ws, 0x07, body);
                    } else {
                        // An empty entry takes the slot of an inline text and so flips the parity
                        // for the next one. Texts a, b and c give the table "a", "", "c", with a
                        // at index 0, b inline and c at index 2. The alternation runs on from
                        // sheet to sheet.
                        strings.push_back(std::string());
                        put_wide(body, c.str);
                        record(ws, 0x06, body);
                    }
                    break;
                }
                case FixtureCell::number:
                case FixtureCell::date:
                case FixtureCell::time:
                case FixtureCell::duration: {
                    double v = c.num;
                    // Whole numbers that fit in 30 signed bits take the short form; the others are
                    // written as eight-byte doubles.
                    if (v == std::trunc(v) && std::fabs(v) < (1 << 29)) {
                        // The value sits above two flag bits, of which 2 marks an integer: 5
                        // becomes 22, and -1 becomes FFFFFFFE.
                        put_u32(body, (static_cast<uint32_t>(static_cast<int32_t>(v)) << 2) | 2);  // RK integer
                        record(ws, 0x02, body);
                    } else {
                        char bytes[8];
                        std::memcpy(bytes, &v, 8);
                        body.append(bytes, 8);
                        record(ws, 0x05, body);
                    }
                    break;
                }
                case FixtureCell::boolean:
                    body.push_back(c.num != 0 ? 1 : 0);
                    record(ws, 0x04, body);
                    break;
            }
        }
        record(ws, 0x92, "");  // sheet data ends
        record(ws, 0x82, "");  // worksheet ends
        members.emplace_back(fmt::format("xl/worksheets/sheet{}.bin", i + 1), ws);
    }
    record(book, 0x90, "");
    record(book, 0x84, "");
    // These two ids have letters after rId, so they cannot clash with the numbered sheets.
    rels += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
            "Target=\"sharedStrings.bin\"/>"
            "<Relationship Id=\"rIdT\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
            "Target=\"styles.bin\"/></Relationships>";
    std::string sst;
    {
        std::string body;
        // The format has one count for uses and one for distinct strings; both get the table size,
        // which includes the empty entries.
        put_u32(body, static_cast<uint32_t>(strings.size()));
        put_u32(body, static_cast<uint32_t>(strings.size()));
        record(sst, 0x9F, body);
        for (const auto& s : strings) {
            // Each entry begins with a flag byte, and zero means plain text without formatting
            // runs.
            std::string item(1, '\0');
            put_wide(item, s);
            record(sst, 0x13, item);
        }
        record(sst, 0xA0, "");
    }
    // The content type list is left empty, so a reader has to find the parts through the
    // relationships.
    members.insert(members.begin(), {{"[Content_Types].xml", "<Types/>"},
                                     {"_rels/.rels",
                                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                      "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                                      "Target=\"xl/workbook.bin\"/></Relationships>"},
                                     {"xl/workbook.bin", book},
                                     {"xl/_rels/workbook.bin.rels", rels},
                                     {"xl/sharedStrings.bin", sst},
                                     {"xl/styles.bin", xlsb_styles()}});
    zip_write(file, members);
}

// Gives nullopt when soffice is not installed, fails or leaves no file, so a test can skip instead
// of failing. `format` serves both as the target format and as the new suffix, so it has to be a
// plain one such as ods.
std::optional<std::filesystem::path> libreoffice_convert(const std::filesystem::path& source, const std::string& format,
                                                         const std::filesystem::path& out_dir) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return std::nullopt;
    std::filesystem::create_directories(out_dir);
    // A home and profile inside out_dir keep the run apart from the user's own settings. The
    // command goes through a shell, so the paths must hold no apostrophes, and out_dir, which also
    // stands unquoted, no spaces.
    std::string cmd = fmt::format(
        "HOME='{0}' soffice -env:UserInstallation=file://{0}/lo-profile --headless --convert-to {1} --outdir '{0}' '{2}' "
        ">/dev/null 2>&1",
        out_dir.string(), format, source.string());
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    // For book.xlsx and the format ods this is book.ods in out_dir.
    auto out = out_dir / source.filename().replace_extension(format);
    if (!std::filesystem::exists(out)) return std::nullopt;
    return out;
}

// Both texts go in as raw XML without escaping, so a test controls the exact markup and must
// escape its own values. With empty shared_items, the string part and its relationship are both
// left out.
void xlsx_write_sheet_data(const std::filesystem::path& file, const std::string& sheet_data,
                           const std::string& shared_items) {
    // The two targets are written differently: the sheet's starts at the archive root, the string
    // table's is relative to the workbook's folder.
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"/xl/worksheets/s.xml\"/>" +
        std::string(shared_items.empty()
                        ? ""
                        : "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
                          "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>") +
        "</Relationships>";
    const std::string book =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Satu\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                              sheet_data + "</sheetData></worksheet>";
    std::vector<std::pair<std::string, std::string>> members = {
        {"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/s.xml", sheet}};
    if (!shared_items.empty())
        members.emplace_back(
            "xl/sharedStrings.xml",
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + shared_items + "</sst>");
    zip_write(file, members);
}

}  // namespace tk::testing
