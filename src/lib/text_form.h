// The one Unicode form of stored and searched text. A letter and its
// combining accent, as some tools and file systems write them, become the
// one composed character people type (Normalization Form C), so both
// spellings of a name are stored, indexed and searched alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

// The text in Normalization Form C. Text that is not valid UTF-8 comes back
// unchanged: nothing of it is replaced on the way in.
std::string text_nfc(std::string_view text);
// In place; answers whether anything changed.
bool text_nfc_in_place(std::string& text);

// The longest text a search takes, in characters. Longer than any name or
// caption, short enough that no pattern of it can overwhelm the database
// (whose LIKE refuses patterns past 50,000 bytes) or hold the search up.
inline constexpr size_t kSearchTextMaxChars = 1000;
// A typed search text as every search compares it: trimmed and composed,
// as stored text is. Fails with "Teks pencarian terlalu panjang: {} karakter
// (paling banyak 1000)".
Result<std::string> search_text_prepare(std::string_view text);

}  // namespace tk
