/*
 * Turns the raw cells of a spreadsheet into the text an import reads. number_format_shape sorts a
 * cell's number format into a shape, and cell_serial_text uses that shape to write the stored
 * number as a date, clock, duration, boolean or plain number; ods_time_text does the same for
 * durations that arrive as text. Cells then flow one at a time through SheetCells, and
 * workbook_rows lays a collected list out as a dense grid. SheetBudget and
 * workbook_rectangle_check refuse sheets that would take too much memory.
 */
#include "import/workbook.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

namespace {

Error too_big(std::string why) { return Error("Lembar terlalu besar untuk dibaca").caused_by(std::move(why)); }

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so that a leap day falls at its very end and month lengths
    // follow one formula. January and February therefore belong to the year before: 1970-01-01 is
    // day 306 of 1969.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The -3 wraps in unsigned arithmetic, but the sum comes out right for months from March on:
    // March gives 0, December 9, January 10.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make a 400-year era, and 719468 is the distance from 0000-03-01 to 1970-01-01,
    // so that 1970-01-01 gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, through the same March-based year. For z = 0 it finds era 4,
// year 369 of the era and day 306, which is month 10 from March, and so 1970-01-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days passed so far, so that what remains divides evenly into
    // years of 365 days.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// The calendar date of a serial day. In the 1900 system day 60 is the
// 29 February 1900 that never was (kept for compatibility with an old
// spreadsheet's bug), so the days before it count from one day later.
std::string serial_date_text(int64_t day, bool epoch_1904) {
    if (!epoch_1904 && day == 60) return "1900-02-29";
    // Day 59 is 1900-02-28 and day 61 is 1900-03-01: the later base makes up for the day that
    // never was. The 1904 system has no such gap and calls its first day 0.
    int64_t base = epoch_1904 ? days_from_civil(1904, 1, 1)
                              : (day < 60 ? days_from_civil(1899, 12, 31) : days_from_civil(1899, 12, 30));
    int64_t y;
    unsigned m, d;
    civil_from_days(base + day, y, m, d);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string clock_text(int64_t seconds) {
    return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Elapsed time as a clock that does not wrap at a day: the whole hours,
// then minutes and seconds, with what is left of a second to the
// millisecond ("255:10:10", "00:00:01.5").
std::string duration_text(double seconds) {
    // Rounded to milliseconds before it is split, so that a carry reaches the minutes: 59.9996
    // seconds become "00:01:00", not 60 seconds. A negative value that rounds to zero loses its
    // sign.
    const int64_t ms = std::llround(std::fabs(seconds) * 1000.0);
    std::string out = fmt::format("{}{:02}:{:02}:{:02}", seconds < 0 && ms != 0 ? "-" : "", ms / 3600000,
                                  ms / 60000 % 60, ms / 1000 % 60);
    if (const int64_t part = ms % 1000; part != 0) {
        // Padded to three digits first, so 50 ms read ".05" and not ".5". The part is not zero, so
        // stripping zeros stops at some digit.
        std::string digits = fmt::format("{:03}", part);
        while (digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

// The first section of a format code with everything that is shown as it
// stands taken out: quoted texts, escaped and padding characters, colours
// and locales in brackets (elapsed-time brackets such as [h] stay as their
// letter, and set `elapsed`), and the AM/PM markers.
std::string format_letters(std::string_view code, bool& elapsed) {
    // Without this stripping, the letters of a literal would pass for date parts: 0 "days" holds a
    // d, a y and an s, and would be taken for a date with a time.
    elapsed = false;
    std::string out;
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == ';') break;
        if (c == '"') {
            size_t end = code.find('"', i + 1);
            if (end == std::string_view::npos) break;
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos) break;
            std::string_view inside = code.substr(i + 1, end - i - 1);
            // An elapsed bracket holds one letter repeated, as in [h] or [mm]. [Magenta] also
            // starts with an m but fails the second test and is dropped.
            if (!inside.empty() && std::string_view("hHmMsS").find(inside[0]) != std::string_view::npos &&
                inside.find_first_not_of(inside[0]) == std::string_view::npos) {
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(inside[0])));
                elapsed = true;
            }
            i = end;
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    // Taken out after lower-casing, so one spelling covers them all. The m left by a marker
    // standing alone would otherwise read as a month.
    for (std::string_view marker : {"am/pm", "a/p"})
        for (size_t at; (at = out.find(marker)) != std::string::npos;) out.erase(at, marker.size());
    return out;
}

// "2.5e+20" -> "250000000000000000000", "1e-07" -> "0.0000001".
std::string without_exponent(const std::string& s) {
    // Moves the decimal point through the bare digits instead of calculating, so no digit changes.
    // "2.5e+20" has the digits "25" and its point at 1 + 20 = 21, which adds 19 zeros; "1e-07" has
    // its point at 1 - 7 = -6, which puts six zeros after "0.".
    size_t e = s.find_first_of("eE");
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e);
    int exp = std::stoi(s.substr(e + 1));
    bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    int point = 0;  // digits before the decimal point
    size_t dot = mant.find('.');
    if (dot == std::string::npos) {
        digits = mant;
        point = static_cast<int>(mant.size());
    } else {
        digits = mant.substr(0, dot) + mant.substr(dot + 1);
        point = static_cast<int>(dot);
    }
    point += exp;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    // Strip leading zeros of the integer part ("00.5" cannot arise, but "0" must stay).
    size_t nz = 0;
    while (nz + 1 < out.size() && out[nz] == '0' && out[nz + 1] != '.') ++nz;
    out.erase(0, nz);
    return neg ? "-" + out : out;
}

}  // namespace

// Both tests compare with the room that is left rather than with a new total, so a huge count
// cannot wrap round and slip under the limit. The division does the same for the product of cells
// and bytes.
Status SheetBudget::take(uint64_t cells, uint64_t text_bytes_each) {
    if (cells > kSheetMaxCells - cells_) return fail(too_big(fmt::format("lebih dari {} sel", kSheetMaxCells)));
    cells_ += cells;
    // Texts are charged in full: the rows hold one copy per cell, even where
    // the file keeps one shared text.
    if (text_bytes_each != 0 && cells > (kSheetMaxTextBytes - text_) / text_bytes_each)
        return fail(too_big(fmt::format("teks sel lebih dari {} MiB", kSheetMaxTextBytes >> 20)));
    text_ += cells * text_bytes_each;
    return {};
}

// An empty code means that the builtin id alone decides; any code given takes precedence over the
// id.
SerialShape number_format_shape(uint32_t builtin_id, std::string_view code) {
    if (code.empty()) {
        if ((builtin_id >= 14 && builtin_id <= 17) || (builtin_id >= 27 && builtin_id <= 31) ||
            (builtin_id >= 34 && builtin_id <= 36) || (builtin_id >= 50 && builtin_id <= 58))
            return SerialShape::date;
        if ((builtin_id >= 18 && builtin_id <= 21) || builtin_id == 32 || builtin_id == 33 ||
            (builtin_id >= 45 && builtin_id <= 47))
            return SerialShape::time;
        if (builtin_id == 22) return SerialShape::datetime;
        return SerialShape::number;
    }
    // The form one writer gives a boolean formula's result.
    if (ascii_iequals(code, "\"TRUE\";\"TRUE\";\"FALSE\"")) return SerialShape::boolean;

    // The boolean form has to be tested before this: format_letters drops quoted texts, so nothing
    // would be left of it and it would pass for a number.
    bool elapsed = false;
    const std::string letters = format_letters(code, elapsed);
    if (letters.find("general") != std::string::npos) return SerialShape::number;
    // [h]:mm:ss counts hours past a day: a length of time, not a clock.
    if (elapsed) return SerialShape::duration;
    // So "yyyy-mm-dd" is a date, "mmm" too, "mm:ss" a time and "d/m/yy h:mm" both.
    const bool date = letters.find_first_of("yd") != std::string::npos;
    const bool time = letters.find_first_of("hs") != std::string::npos;
    // "m" alone is a month; beside hours or seconds it is minutes.
    const bool month = letters.find('m') != std::string::npos && !time;
    if ((date || month) && time) return SerialShape::datetime;
    if (date || month) return SerialShape::date;
    if (time) return SerialShape::time;
    return SerialShape::number;
}

std::string cell_serial_text(double serial, SerialShape shape, bool epoch_1904) {
    if (shape == SerialShape::boolean) return serial != 0 ? "true" : "false";
    if (shape == SerialShape::duration && std::isfinite(serial)) return duration_text(serial * 86400.0);
    // Serials that have no calendar date here stay plain numbers. In the 1900 system 2958465 is
    // 9999-12-31, the last day with a four-digit year.
    if (shape == SerialShape::number || !std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return cell_number_text(serial);
    int64_t day = static_cast<int64_t>(std::floor(serial));
    int64_t seconds = std::llround((serial - static_cast<double>(day)) * 86400.0);
    // Rounding can fill up the day: 1.999999 leaves 86399.91 seconds, which round to 86400 and so
    // become midnight of day 2 instead of "24:00:00".
    if (seconds >= 86400) {
        ++day;
        seconds -= 86400;
    }
    if (shape == SerialShape::time && day == 0) return clock_text(seconds);
    std::string date = serial_date_text(day, epoch_1904);
    // A cell formatted as a date but holding a time of day keeps that time in its text, so nothing
    // stored is lost.
    if (shape == SerialShape::date && seconds == 0) return date;
    return date + "T" + clock_text(seconds);
}

// Adds up an ISO 8601 duration in seconds: "PT12H30M00S" gives "12:30:00" and "P1DT2H" gives
// "26:00:00". Text that does not fit comes back as it was, so the cell still shows what the file
// held.
std::string ods_time_text(std::string_view duration) {
    std::string_view s = duration;
    const bool negative = s.starts_with('-');
    if (negative) s.remove_prefix(1);
    if (!s.starts_with('P')) return std::string(duration);
    s.remove_prefix(1);
    // Days, then after the "T" hours, minutes and seconds, each optional.
    double seconds = 0;
    bool any = false, in_time = false;
    while (!s.empty()) {
        if (s.front() == 'T' && !in_time) {
            in_time = true;
            s.remove_prefix(1);
            continue;
        }
        const size_t tag = s.find_first_not_of("0123456789.");
        // Zero means a unit without a number, npos a number without a unit.
        if (tag == 0 || tag == std::string_view::npos) return std::string(duration);
        double v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + tag, v);
        // from_chars has to use up the whole run: "1.2.3" stops after "1.2" and is refused.
        if (ec != std::errc() || end != s.data() + tag) return std::string(duration);
        const char unit = s[tag];
        // Before the "T" only days are taken. Years and months have no fixed length in seconds, so
        // a duration with them is left as text.
        if (!in_time && unit == 'D') seconds += v * 86400;
        else if (in_time && unit == 'H') seconds += v * 3600;
        else if (in_time && unit == 'M') seconds += v * 60;
        else if (in_time && unit == 'S') seconds += v;
        else return std::string(duration);
        any = true;
        s.remove_prefix(tag + 1);
    }
    if (!any) return std::string(duration);
    return duration_text(negative ? -seconds : seconds);
}

std::string cell_number_text(double value) {
    // The bound keeps the cast within int64_t, and a whole number is written without a fraction or
    // an exponent.
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value))
        return fmt::format("{}", static_cast<int64_t>(value));  // -0.0 gives 0
    if (!std::isfinite(value)) return fmt::format("{}", value);
    return without_exponent(fmt::format("{}", value));
}

namespace {

class CellsInMemory : public SheetCells {
public:
    explicit CellsInMemory(std::vector<WorkbookCell> cells) : cells_(std::move(cells)) {}
    Result<bool> next(WorkbookCell& cell) override {
        if (at_ >= cells_.size()) return false;
        // Each cell is moved out, so the list can be read once. After the end, further calls keep
        // answering false and leave `cell` alone.
        cell = std::move(cells_[at_++]);
        return true;
    }

private:
    std::vector<WorkbookCell> cells_;
    size_t at_ = 0;
};

}  // namespace

std::unique_ptr<SheetCells> sheet_cells_from(std::vector<WorkbookCell> cells) {
    return std::make_unique<CellsInMemory>(std::move(cells));
}

Result<std::vector<WorkbookCell>> sheet_cells_drain(SheetCells& cells) {
    std::vector<WorkbookCell> out;
    for (WorkbookCell cell;;) {
        TK_ASSIGN(bool more, cells.next(cell));
        if (!more) return out;
        out.push_back(std::move(cell));
    }
}

// Takes the size of the grid, not the number of cells: two cells in far corners of a sheet are
// enough to span billions of empty ones.
Status workbook_rectangle_check(uint64_t height, uint64_t width) {
    if (height * width > kSheetMaxCells) return fail(too_big(fmt::format("{} baris × {} kolom", height, width)));
    return {};
}

Result<std::vector<std::vector<std::string>>> workbook_rows(std::vector<WorkbookCell> cells) {
    std::vector<std::vector<std::string>> rows;
    // Without any cell the smallest and largest positions below would keep their starting values
    // and give a meaningless size.
    if (cells.empty()) return rows;
    uint32_t r0 = std::numeric_limits<uint32_t>::max(), c0 = r0, r1 = 0, c1 = 0;
    for (const auto& c : cells) {
        r0 = std::min(r0, c.row);
        r1 = std::max(r1, c.row);
        c0 = std::min(c0, c.col);
        c1 = std::max(c1, c.col);
    }
    // The grid begins at the first used row and column, so empty margins vanish. Cells B3 and D4
    // give 2 rows of 3, with B3 at [0][0] and D4 at [1][2]. The check comes before the memory is
    // taken.
    const uint64_t height = uint64_t{r1} - r0 + 1, width = uint64_t{c1} - c0 + 1;
    TK_TRY(workbook_rectangle_check(height, width));
    rows.assign(height, std::vector<std::string>(width));
    // Positions without a cell stay empty strings; of two cells at one position the later wins.
    for (auto& c : cells) rows[c.row - r0][c.col - c0] = std::move(c.text);
    return rows;
}

// Reads "$AB$12" as row 11 and column 27, both counted from 0. On failure row and col keep their
// values.
bool cell_ref_parse(std::string_view ref, uint32_t& row, uint32_t& col) {
    size_t i = 0;
    uint64_t c = 0, r = 0;
    while (i < ref.size() && ref[i] == '$') ++i;
    size_t letters = 0;
    for (; i < ref.size(); ++i, ++letters) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        // A counts as 1 and not 0, which keeps "A" (1) and "AA" (27) apart; "AB" is 1 * 26 + 2 =
        // 28. The limit, tested at every letter, stops a long run before it can overflow.
        c = c * 26 + static_cast<uint64_t>(ch - 'A' + 1);
        if (c > (1u << 24)) return false;
    }
    if (i < ref.size() && ref[i] == '$') ++i;
    size_t digits = 0;
    for (; i < ref.size(); ++i, ++digits) {
        // Anything after the digits fails the whole reference, so a range such as "A1:B2" is
        // refused.
        if (ref[i] < '0' || ref[i] > '9') return false;
        r = r * 10 + static_cast<uint64_t>(ref[i] - '0');
        if (r > (1u << 24)) return false;
    }
    // Both parts are required and rows start at 1, so neither subtraction below can go under zero.
    if (letters == 0 || digits == 0 || r == 0) return false;
    row = static_cast<uint32_t>(r - 1);
    col = static_cast<uint32_t>(c - 1);
    return true;
}

}  // namespace tk
