// A small conservation status document for the tests of the status data,
// the matching and the status check run: few entries, each there to show
// one way a taxon is matched.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "status/status_data.h"

namespace tk::testing {

inline std::string status_doc(std::string_view versi = "2020-01-01") {
    return fmt::format(R"({{
  "meta": {{"format": 1, "versi": "{}", "p106": {{"sumber": "Daftar uji"}}, "cites": {{"berlaku_sejak": "1 Januari 2020"}}}},
  "p106": [
    {{"no": 11, "nama": "Panthera tigris", "namaIndonesia": "Harimau", "kelas": "MAMALIA", "seksi": "SATWA", "famili": "Felidae"}},
    {{"no": 12, "nama": "Cairina scutulata", "namaIndonesia": "Mentok rimba", "kelas": "AVES", "seksi": "SATWA"}},
    {{"no": 13, "nama": "Nepenthes rafflesiana", "seksi": "TUMBUHAN"}}
  ],
  "p106Indeks": {{"panthera tigris": 0, "cairina scutulata": 1, "asarcornis scutulata": 1, "nepenthes rafflesiana": 2}},
  "cites": {{
    "panthera tigris": {{"nama": "Panthera tigris", "semua": ["I"], "appendix": "I"}},
    "crocodylus porosus": {{"nama": "Crocodylus porosus", "semua": ["I", "II"]}},
    "troides spp.": {{"nama": "Troides spp.", "semua": ["II"]}},
    "nepenthaceae spp.": {{"nama": "Nepenthaceae spp.", "semua": ["II"]}},
    "felidae spp.": {{"nama": "Felidae spp.", "semua": ["II"]}}
  }}
}})",
                       versi);
}

inline LoadedStatusData status_loaded(const std::string& text, const char* origin = kStatusOriginBuiltin) {
    auto parsed = status_data_parse(text);
    EXPECT_TRUE(parsed) << parsed.error().text();
    return {std::make_shared<const StatusData>(std::move(*parsed)), origin};
}

}  // namespace tk::testing
