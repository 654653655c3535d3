// Turns the engine's failures into what a person can act on: an Indonesian
// sentence saying what failed and what to do, with the engine's own text kept
// as the cause so that nothing of the diagnosis is lost.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk::db {

// What a busy or locked file says: another program holds the project.
inline constexpr const char* kProjectBusyText =
    "Proyek sedang dipakai oleh proses lain (jendela Tanakora lain, baris perintah atau server MCP); "
    "tunggu sebentar lalu coba lagi, atau tutup proses itu";

// What a refused foreign key says when the writer cannot say more.
inline constexpr const char* kMissingReferenceText =
    "Data yang dirujuk tidak ada (mungkin sudah dihapus); muat ulang tampilan lalu coba lagi";

// A writer that knows what its row points at names it: `e` the engine's
// refusal of a missing reference becomes `named`; any other failure is
// answered as it is.
Error missing_reference_named(Error e, std::string named);

// The failure for an engine result code (extended codes accepted) and the
// engine's message. Codes without a sentence of their own keep the engine's
// text under a general one; a busy or locked file is the sentence alone.
Error engine_failure(int code, std::string_view engine_text);

}  // namespace tk::db
