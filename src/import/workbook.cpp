#include "import/workbook.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tk {

namespace {

// Rectangles above this many cells are refused: a file whose only far cell
// sits at the sheet's last row and column would otherwise ask for billions
// of texts. Real tables stay far below it.
constexpr uint64_t kMaxRectCells = 40'000'000;

// "2.5e+20" -> "250000000000000000000", "1e-07" -> "0.0000001".
std::string without_exponent(const std::string& s) {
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

std::string cell_number_text(double value) {
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value))
        return fmt::format("{}", static_cast<int64_t>(value));  // -0.0 gives 0
    if (!std::isfinite(value)) return fmt::format("{}", value);
    return without_exponent(fmt::format("{}", value));
}

Result<std::vector<std::vector<std::string>>> workbook_rows(std::vector<WorkbookCell> cells) {
    std::vector<std::vector<std::string>> rows;
    if (cells.empty()) return rows;
    uint32_t r0 = std::numeric_limits<uint32_t>::max(), c0 = r0, r1 = 0, c1 = 0;
    for (const auto& c : cells) {
        r0 = std::min(r0, c.row);
        r1 = std::max(r1, c.row);
        c0 = std::min(c0, c.col);
        c1 = std::max(c1, c.col);
    }
    const uint64_t height = uint64_t{r1} - r0 + 1, width = uint64_t{c1} - c0 + 1;
    if (height * width > kMaxRectCells)
        return fail(Error("Lembar terlalu besar untuk dibaca")
                        .caused_by(fmt::format("{} baris × {} kolom", height, width)));
    rows.assign(height, std::vector<std::string>(width));
    for (auto& c : cells) rows[c.row - r0][c.col - c0] = std::move(c.text);
    return rows;
}

bool cell_ref_parse(std::string_view ref, uint32_t& row, uint32_t& col) {
    size_t i = 0;
    uint64_t c = 0, r = 0;
    while (i < ref.size() && ref[i] == '$') ++i;
    size_t letters = 0;
    for (; i < ref.size(); ++i, ++letters) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        c = c * 26 + static_cast<uint64_t>(ch - 'A' + 1);
        if (c > (1u << 24)) return false;
    }
    if (i < ref.size() && ref[i] == '$') ++i;
    size_t digits = 0;
    for (; i < ref.size(); ++i, ++digits) {
        if (ref[i] < '0' || ref[i] > '9') return false;
        r = r * 10 + static_cast<uint64_t>(ref[i] - '0');
        if (r > (1u << 24)) return false;
    }
    if (letters == 0 || digits == 0 || r == 0) return false;
    row = static_cast<uint32_t>(r - 1);
    col = static_cast<uint32_t>(c - 1);
    return true;
}

}  // namespace tk
