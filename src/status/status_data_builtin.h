// The conservation status document built into the program: made at build
// time from the shipped source lists (tools/status_data) and carried
// Brotli-compressed.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tk {

std::span<const unsigned char> status_data_builtin_packed();
// Bytes of the document once decompressed.
size_t status_data_builtin_size();
// The document's summary facts as a JSON object: versi, p106Jumlah,
// p106Sumber, citesJumlah, citesBerlaku.
std::string_view status_data_builtin_facts();

}  // namespace tk
