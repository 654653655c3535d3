// Turning the texts of occurrence spreadsheets into the system's values:
// which role a column header stands for, coordinates in decimal or
// degrees-minutes-seconds with English or Indonesian hemispheres, country
// names, and kinds of record. Pure functions: the import preview, the import
// itself and the command line share them, and tests can run them by the
// hundred without a project.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

// The roles a column mapping uses, exact lower-case texts.
namespace occ_role {
inline constexpr const char* kName = "name";
inline constexpr const char* kLat = "lat";
inline constexpr const char* kLon = "lon";
inline constexpr const char* kDate = "date";
// The parts of a date a table may give apart (GBIF's year, month and day);
// they make the date of a row whose "date" cell is empty.
inline constexpr const char* kYear = "year";
inline constexpr const char* kMonth = "month";
inline constexpr const char* kDay = "day";
inline constexpr const char* kLocality = "locality";
inline constexpr const char* kProvince = "province";
inline constexpr const char* kCountry = "country";
inline constexpr const char* kRecordedBy = "recorded_by";
inline constexpr const char* kCatalog = "catalog";
inline constexpr const char* kBasis = "basis";
inline constexpr const char* kRemarks = "remarks";
inline constexpr const char* kIgnore = "ignore";
}  // namespace occ_role

// The role of one header: trimmed, lower-cased, "_", "-" and "." read as a
// space, then matched exactly against the known spellings; "ignore" when
// none matches.
std::string occ_header_role(std::string_view header);

// One role per header, left to right; a role already given to an earlier
// column becomes "ignore", so each role is proposed for one column only.
std::vector<std::string> occ_columns_suggest_roles(const std::vector<std::string>& headers);

// Decimal degrees rounded to six places, or none. Reads "-7.25", "7,25",
// "7.25 S", "7°15′S", "6°30'45″ LS", "131°15' BT"; the value must lie within
// ±90 (latitude) or ±180 (longitude).
std::optional<double> coordinate_parse(std::string_view text, bool is_latitude);

// Two letters as an upper-case code, a known country name as its code,
// anything else the empty text.
std::string country_code_from_text(std::string_view text);

// A Darwin Core basisOfRecord term for a kind-of-record cell: an empty cell
// takes `default_basis` (or "HumanObservation" when that is empty too), a
// known spelling its term, anything else the cell as written.
std::string basis_of_record_normalize(std::string_view text, std::string_view default_basis);

// An ISO 8601 date ("2019", "2019-03", "2019-03-07") from the year, month
// and day cells; the year cell as written when it is no year (1 to 9999),
// and the month or day left out from where one is missing or out of range.
std::string occ_date_compose(std::string_view year, std::string_view month, std::string_view day);

// Jaro-Winkler similarity of two texts, by code point, 0 to 1.
double jaro_winkler(std::string_view a, std::string_view b);

}  // namespace tk
