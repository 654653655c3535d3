// A tool call's arguments held against the tool's own argument schema
// before anything runs. Models get types and enum spellings wrong often,
// and the readers behind the tools turn a value they cannot read into the
// default, which for several tools means "every taxon": a call the schema
// refuses must fail, naming the argument and what it takes, with nothing
// read, fetched or written.
//
// The schema is the one source: this reads the keywords the catalogue
// writes ("type", "properties", "required", "enum", "items") and the few a
// schema may add ("minimum", "maximum", "additionalProperties"), never a
// list of its own.
#pragma once

#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Fails with one Indonesian sentence naming the first argument at fault:
//   "Argumen `id` (bilangan bulat) wajib diisi"
//   "Argumen `mode` harus salah satu dari: ganti, tambah"
//   "Argumen `entitas_ids` harus daftar bilangan bulat (elemen ke-2 tidak sesuai)"
// Arguments given as null count as an object without keys. An integer is a
// JSON number written without fraction or exponent that fits a signed
// 64-bit integer (and the schema's bounds, when it has any).
Status tool_args_check(const Json& schema, const Json& args);

}  // namespace tk
