// The conservation status document built into the program: made at build
// time from the shipped source lists (tools/status_data) and carried
// Brotli-compressed.
#pragma once

#include <cstddef>
#include <span>

namespace tk {

std::span<const unsigned char> status_data_builtin_packed();
// Bytes of the document once decompressed.
size_t status_data_builtin_size();

}  // namespace tk
