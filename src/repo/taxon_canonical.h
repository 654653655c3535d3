// Live taxa found by the canonical form of their stored name. Most names
// are stored as their canonical form and found by taxon_find_by_name; a
// name typed with its subgenus, or in another form the parser reads to
// another canonical name ("Aedes (Stegomyia) aegypti", "Ficus benjamina var
// nuda"), is found here under that canonical name, so that a look-up of
// "Aedes aegypti" reaches it as it reaches a taxon stored so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

class TaxonCanonicalIndex {
public:
    explicit TaxonCanonicalIndex(db::Connection& conn) : conn_(conn) {}

    // The first live taxon (by id) whose stored name is not its own
    // canonical form and parses to `canonical` (ASCII case ignored; a name
    // kept whole as informal, "Ficus sp. 1", is never found by its genus).
    // The stored names are read at the first look-up, once: taxa written
    // after it are not seen, so a caller that also writes taxa finds those
    // by taxon_find_by_name.
    Result<std::optional<int64_t>> find(std::string_view canonical);

private:
    db::Connection& conn_;
    bool read_ = false;
    std::unordered_map<std::string, int64_t> by_canonical_;
};

}  // namespace tk
