// Workbook files made by the tests themselves: XLSX through libxlsxwriter,
// ODS and hand-made XLSX parts written into a ZIP, XLSB record by record,
// and XLS converted from XLSX by LibreOffice when it is installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tk::testing {

struct FixtureCell {
    enum Kind { text, number, boolean, date, time, duration };
    uint32_t row = 0, col = 0;  // from 0
    Kind kind = text;
    std::string str;
    double num = 0;  // number, boolean (0/1) or date serial
};

inline FixtureCell cell_text(uint32_t r, uint32_t c, std::string s) { return {r, c, FixtureCell::text, std::move(s), 0}; }
inline FixtureCell cell_num(uint32_t r, uint32_t c, double v) { return {r, c, FixtureCell::number, {}, v}; }
inline FixtureCell cell_bool(uint32_t r, uint32_t c, bool v) { return {r, c, FixtureCell::boolean, {}, v ? 1.0 : 0.0}; }
// A date cell: the serial number shown with a date format.
inline FixtureCell cell_date(uint32_t r, uint32_t c, double serial) { return {r, c, FixtureCell::date, {}, serial}; }
// A time of day (fraction of a day) shown with a clock format.
inline FixtureCell cell_time(uint32_t r, uint32_t c, double fraction) { return {r, c, FixtureCell::time, {}, fraction}; }
// A length of time in days, shown with an hours format that passes a day.
inline FixtureCell cell_duration(uint32_t r, uint32_t c, double days) { return {r, c, FixtureCell::duration, {}, days}; }

struct FixtureSheet {
    std::string name;
    std::vector<FixtureCell> cells;
};

// Members in the order given, deflated.
void zip_write(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& members);

// The members given, then `big_name` holding `big_size` spaces, streamed
// into the deflater (a part that inflates far beyond its stored size).
void zip_write_with_spaces(const std::filesystem::path& file,
                           const std::vector<std::pair<std::string, std::string>>& members,
                           const std::string& big_name, uint64_t big_size);
// The same with `pattern` repeated to `big_size` bytes (the last repeat cut
// short); a pattern of more than one byte is deflated at the fastest level.
void zip_write_with_repeats(const std::filesystem::path& file,
                            const std::vector<std::pair<std::string, std::string>>& members,
                            const std::string& big_name, uint64_t big_size, const std::string& pattern);

void xlsx_write(const std::filesystem::path& file, const std::vector<FixtureSheet>& sheets);
// A one-sheet XLSX (sheet "Satu") of hand-written sheet data: the rows and
// cells as XML, for what no writer makes; with `shared_items` (the <si>
// elements as XML), a shared-string part as well.
void xlsx_write_sheet_data(const std::filesystem::path& file, const std::string& sheet_data,
                           const std::string& shared_items = "");
// Dates are written as ODS writes them: ISO text ("2024-01-01" for 45292,
// "2024-01-01T12:00:00" for 45292.5).
void ods_write(const std::filesystem::path& file, const std::vector<FixtureSheet>& sheets);
void xlsb_write(const std::filesystem::path& file, const std::vector<FixtureSheet>& sheets);

// Converts with LibreOffice ("soffice" on PATH) into `out_dir`; none when
// it is not installed or the conversion fails.
std::optional<std::filesystem::path> libreoffice_convert(const std::filesystem::path& source,
                                                         const std::string& format,
                                                         const std::filesystem::path& out_dir);

}  // namespace tk::testing
