// Unicode-aware text helpers on ICU. Byte-oriented std::string functions get
// Indonesian and scientific names wrong as soon as a name has a diacritic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tk {

// Removes leading and trailing Unicode white space.
std::string utf8_trim(std::string_view text);
// Full Unicode case mapping (root locale): "Straße" upper is "STRASSE".
std::string utf8_lower(std::string_view text);
std::string utf8_upper(std::string_view text);
// Lower-cases A-Z alone and leaves every other byte as it is: for keys,
// codes and markup names compared the way the services and browsers do.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Equal once A-Z and a-z are taken as one; every other byte, UTF-8 ones
// among them, must match as it is.
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);
// Simple case folding for case-insensitive comparison.
std::string utf8_fold(std::string_view text);
// Number of code points; invalid bytes count one each.
size_t utf8_length(std::string_view text);
bool utf8_valid(std::string_view text);
// Byte offset of the first invalid sequence, or npos.
size_t utf8_invalid_at(std::string_view text);
// The first `count` code points.
std::string utf8_prefix(std::string_view text, size_t count);
// Upper-cases the first code point, leaves the rest.
std::string utf8_capitalize_first(std::string_view text);
// Bytes that are not UTF-8 replaced by U+FFFD, one for each maximal
// ill-formed part, so a file or folder name from an odd file system still shows.
std::string utf8_lossy(std::string_view bytes);
// Appends one code point as UTF-8 (1 to 4 bytes). The caller keeps it a
// scalar value: surrogates and values past U+10FFFF are not checked here.
void utf8_append(std::string& out, char32_t cp);

}  // namespace tk
