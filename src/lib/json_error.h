// The JSON library's failures as a person reads them: one Indonesian
// sentence saying what was wrong with the text and where ("JSON tidak valid
// pada posisi 12: teksnya berhenti sebelum JSON selesai (seharusnya `}`)",
// "Angka 1e999 dalam JSON terlalu besar untuk disimpan"). Only a fault we
// have no words for keeps the library's own description as the cause, its
// "[json.exception.…]" tag taken off. Every reader of JSON from outside
// words its failures here.
#pragma once

#include <exception>

#include "lib/error.h"

namespace tk {

Error json_library_error(const std::exception& e);

}  // namespace tk
