// Terms brought into a glossary set from a table file: first column the
// term, second its definition.
#pragma once

#include <cstdint>
#include <string>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

struct GlossaryImportCounts {
    int64_t added = 0;
    int64_t updated = 0;
    std::string encoding_notice;  // a text file that mixes encodings; often none
};

// All rows or none. A term the set already has (A-Z case ignored, earlier
// rows of the file included) gets the row's definition and keeps its own
// text, alias and flags. A first row whose term reads "term" or "istilah"
// is a header. A definition without "<" is plain text and is stored escaped
// inside one paragraph. A set no row has fails before the file is read.
Result<GlossaryImportCounts> glossary_import(db::Connection& conn, const std::string& path, int64_t set_id);


}  // namespace tk
