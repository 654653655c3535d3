// The JSON library's failures as a person reads them: an Indonesian
// sentence saying what was wrong with the text ("JSON tidak valid pada
// posisi 12", "Angka dalam JSON terlalu besar untuk disimpan"), with the
// library's own description kept as the cause, its "[json.exception.…]" tag
// taken off. Every reader of JSON from outside words its failures here.
#pragma once

#include <exception>

#include "lib/error.h"

namespace tk {

Error json_library_error(const std::exception& e);

}  // namespace tk
