#include "repo/taxon_canonical.h"

#include "lib/text_form.h"
#include "lib/unicode.h"
#include "names/scientific_name.h"

namespace tk {

namespace {

constexpr const char* kLiveNames = "SELECT id, scientific_name FROM taxon WHERE deleted_at IS NULL ORDER BY id";

}  // namespace

Result<std::optional<int64_t>> TaxonCanonicalIndex::find(std::string_view canonical) {
    if (!read_) {
        TK_ASSIGN(auto st, conn_.prepare(kLiveNames));
        TK_TRY(st.each_row([&](const db::Stmt& row) -> Status {
            TK_ASSIGN(int64_t id, row.int64(0));
            TK_ASSIGN(std::string stored, row.text(1));
            const std::string name = text_nfc(stored);
            const ParsedName parsed = scientific_name_parse(name);
            // A name stored as its canonical form is found by the name
            // itself; a morphospecies ("Ficus sp. 1") is kept whole, and
            // its genus is not its name.
            if (parsed.rank.empty() || parsed.canonical == name || scientific_name_key(name, parsed).informal)
                return {};
            by_canonical_.try_emplace(ascii_lower(parsed.canonical), id);
            return {};
        }));
        read_ = true;
    }
    auto it = by_canonical_.find(ascii_lower(text_nfc(utf8_trim(canonical))));
    if (it == by_canonical_.end()) return std::optional<int64_t>{};
    return std::optional<int64_t>(it->second);
}

}  // namespace tk
