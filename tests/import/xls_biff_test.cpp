// Formula results and booleans from a BIFF8 workbook stream written the way
// Excel writes them: a text result in the string record after its formula
// (carried on by a continue record), boolean and error results flagged in
// the value, numbers shaped by their cell format.
#include <gtest/gtest.h>

#include <cstring>

#include "import/xls_biff.h"

namespace tk {
namespace {

void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}
std::string rec(uint16_t type, const std::string& body) {
    std::string s;
    put16(s, type);
    put16(s, static_cast<uint16_t>(body.size()));
    return s + body;
}
std::string bof(uint16_t kind) {
    std::string b;
    put16(b, 0x0600);
    put16(b, kind);
    return rec(0x0809, b + std::string(12, '\0'));
}
std::string formula(uint16_t row, uint16_t col, uint16_t xf, const std::string& value) {
    std::string b;
    put16(b, row);
    put16(b, col);
    put16(b, xf);
    b += value;
    b += std::string(8, '\0');  // flags, chain, empty expression
    return rec(0x0006, b);
}
std::string special(uint8_t kind, uint8_t payload) {
    std::string v(8, '\0');
    v[0] = static_cast<char>(kind);
    v[2] = static_cast<char>(payload);
    v[6] = v[7] = '\xFF';
    return v;
}
std::string number(double d) {
    std::string v(8, '\0');
    std::memcpy(v.data(), &d, 8);
    return v;
}
std::string boundsheet(uint32_t offset, const std::string& name) {
    std::string b;
    put32(b, offset);
    b += std::string(2, '\0');  // visible worksheet
    b.push_back(static_cast<char>(name.size()));
    b.push_back('\0');
    return rec(0x0085, b + name);
}
std::string xf(uint16_t format) {
    std::string b;
    put16(b, 0);
    put16(b, format);
    return rec(0x00E0, b + std::string(16, '\0'));
}

std::string workbook_stream() {
    std::string fmt;
    put16(fmt, 164);
    put16(fmt, 10);
    fmt.push_back('\0');
    fmt += "yyyy-mm-dd";
    std::string text_part;  // "Ficus " in one byte a character, the rest in two
    put16(text_part, 13);
    text_part.push_back('\0');
    text_part += "Ficus ";
    std::string wide_part(1, '\x01');
    for (char16_t c : std::u16string(u"\u00e9legans")) put16(wide_part, c);

    std::string first_sheet = bof(0x10) + formula(0, 0, 0, special(0, 0)) + rec(0x0207, text_part) +
                              rec(0x003C, wide_part) + formula(0, 1, 0, special(1, 1)) +
                              formula(0, 2, 0, special(2, 7)) + formula(0, 3, 1, number(45047)) +
                              formula(0, 4, 0, special(3, 0)) + formula(0, 5, 0, number(12.5)) +
                              rec(0x0205, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8)) +
                              rec(0x0205, std::string("\x01\x00\x01\x00\x00\x00\x07\x01", 8)) + rec(0x000A, "");
    std::string second_sheet = bof(0x10) + formula(3, 3, 0, number(7)) + rec(0x000A, "");
    // Offsets are known once the globals' length is.
    std::string head = bof(0x05) + rec(0x041E, fmt) + xf(0) + xf(164) + rec(0x0022, std::string(2, '\0'));
    const size_t globals = head.size() + boundsheet(0, "Data").size() + boundsheet(0, "Kedua").size() + 4;
    std::string out = head + boundsheet(static_cast<uint32_t>(globals), "Data") +
                      boundsheet(static_cast<uint32_t>(globals + first_sheet.size()), "Kedua") + rec(0x000A, "");
    return out + first_sheet + second_sheet;
}

uint32_t at(uint16_t row, uint16_t col) { return (uint32_t{row} << 16) | col; }

TEST(XlsBiff, FormulaResultsAndBooleansAsExcelStoresThem) {
    const std::string stream = workbook_stream();
    auto cells = xls_stream_formula_cells(stream, {"Data", "Kedua"}, 0);
    const std::unordered_map<uint32_t, std::string> want = {
        {at(0, 0), "Ficus \u00e9legans"}, {at(0, 1), "true"}, {at(0, 2), ""}, {at(0, 3), "2023-05-01"},
        {at(0, 4), ""}, {at(0, 5), "12.5"}, {at(1, 0), "false"}, {at(1, 1), ""}};
    EXPECT_EQ(cells, want);

    // Sheets are found by the names freexl lists, in order.
    auto second = xls_stream_formula_cells(stream, {"Data", "Kedua"}, 1);
    EXPECT_EQ(second, (std::unordered_map<uint32_t, std::string>{{at(3, 3), "7"}}));
    EXPECT_TRUE(xls_stream_formula_cells(stream, {"Lain"}, 0).empty());
    // A stream cut anywhere reads what it holds and no further.
    for (size_t cut = 0; cut < stream.size(); cut += 7) (void)xls_stream_formula_cells(stream.substr(0, cut), {"Data"}, 0);
}

}  // namespace
}  // namespace tk
