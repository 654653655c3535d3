/*
 * Settles whether a taxon is marine and hands the occurrence check its records with that answer
 * attached. The user's marks live as one JSON object in a setting: marine_flags_load reads it, and
 * marine_flag_set changes one entry and writes the whole object back as marine_flags_text spells
 * it. qc_records_load reads the marks once, then goes through the rows and asks
 * marine_group_reason only about taxa that carry no mark.
 */
#include "occurrences/marine_taxa.h"

#include <charconv>

#include <fmt/format.h>

#include "db/settings.h"
#include "lib/json.h"
#include "lib/unicode.h"
#include "repo/occurrence_qc_rows.h"

namespace tk {

namespace {

// The group's rank is given by its place in marine_groups(); the label is only the word put before
// the matched name in the reason.
struct MarineGroup {
    const char* label;
    std::vector<std::string_view> names;
};

// In the order the ranks are tried; the names as the reasons show them.
const std::vector<MarineGroup>& marine_groups() {
    // marine_group_reason pairs these entries by index with its five values, phylum to genus, so
    // an entry moved, added or dropped here needs the same change there. A sixth entry would read
    // past that array.
    static const std::vector<MarineGroup> groups = {
        {"filum",
         {"Cnidaria", "Echinodermata", "Porifera", "Ctenophora", "Brachiopoda", "Chaetognatha", "Hemichordata",
          "Rhodophyta", "Phaeophyta"}},
        {"kelas",
         {"Actinopterygii", "Chondrichthyes", "Elasmobranchii", "Holocephali", "Myxini", "Cephalopoda", "Anthozoa",
          "Hydrozoa", "Scyphozoa", "Cubozoa", "Asteroidea", "Echinoidea", "Holothuroidea", "Ophiuroidea", "Crinoidea",
          "Ascidiacea", "Thaliacea", "Polychaeta", "Phaeophyceae", "Florideophyceae", "Ulvophyceae"}},
        {"ordo", {"Cetacea", "Sirenia", "Sphenisciformes", "Procellariiformes"}},
        {"famili",
         {"Delphinidae",  "Balaenopteridae", "Balaenidae",     "Physeteridae",  "Kogiidae",    "Ziphiidae",
          "Phocoenidae",  "Monodontidae",    "Dugongidae",     "Trichechidae",  "Phocidae",    "Otariidae",
          "Odobenidae",   "Cheloniidae",     "Dermochelyidae", "Hydrophiidae",  "Laticaudidae", "Fregatidae",
          "Sulidae",      "Phaethontidae",   "Laridae",        "Sternidae",     "Stercorariidae", "Alcidae",
          "Diomedeidae",  "Procellariidae",  "Hydrobatidae",   "Oceanitidae",   "Spheniscidae", "Cymodoceaceae",
          "Posidoniaceae", "Zosteraceae"}},
        {"genus", {"Enhalus", "Thalassia", "Halophila", "Hydrophis", "Aipysurus", "Emydocephalus", "Laticauda",
                   "Pelamis"}},
    };
    return groups;
}


// An optional sign, then decimal digits only, within 64 bits.
std::optional<int64_t> taxon_id_of_key(std::string_view key) {
    // Counts the sign characters, so the empty key and a lone sign both end on the next line.
    size_t i = !key.empty() && (key.front() == '+' || key.front() == '-') ? 1 : 0;
    if (i == key.size()) return std::nullopt;
    // Checked before from_chars sees the text: once its plus is gone, "+-5" would otherwise read
    // as -5.
    for (size_t k = i; k < key.size(); ++k)
        if (key[k] < '0' || key[k] > '9') return std::nullopt;
    // from_chars reads a "-" but no "+".
    if (key.front() == '+') key.remove_prefix(1);
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
    // Digits alone can still overflow: 99999999999999999999 passes the loop above and is refused
    // here.
    if (ec != std::errc() || ptr != key.data() + key.size()) return std::nullopt;
    return v;
}

}  // namespace

std::map<int64_t, bool> marine_flags_load(db::Connection& conn) {
    std::map<int64_t, bool> out;
    auto value = setting_get(conn, kMarineSettingKey);
    if (!value || !*value) return out;
    auto parsed = json_parse(**value, DuplicateKeys::last_wins);
    if (!parsed || !parsed->is_object()) return out;
    // One value that is not a boolean voids the whole object: {"12":true,"15":1} gives no marks,
    // not even that of 12.
    for (const auto& [key, v] : parsed->items())
        if (!v.is_boolean()) return {};
    // A key that is not an id is passed over by itself. "7" and "+7" are the same id and share one
    // entry, where the later one read stands.
    for (const auto& [key, v] : parsed->items())
        if (auto id = taxon_id_of_key(key)) out[*id] = v.get<bool>();
    return out;
}

std::string marine_flags_text(const std::map<int64_t, bool>& flags) {
    std::string out = "{";
    for (const auto& [id, marine] : flags) {
        // Anything longer than the opening brace means an entry is already written, so a comma is
        // due.
        if (out.size() > 1) out += ',';
        out += fmt::format("\"{}\":{}", id, marine ? "true" : "false");
    }
    out += '}';
    return out;
}

Status marine_flag_set(db::Connection& conn, int64_t taxon_id, std::optional<bool> marine) {
    auto flags = marine_flags_load(conn);
    // A mark left by a taxon deleted for good may still be taken away.
    if (marine || !flags.contains(taxon_id)) {
        TK_ASSIGN(auto st, conn.prepare_cached("SELECT 1 FROM taxon WHERE id = ?1"));
        st.bind(1, taxon_id);
        TK_ASSIGN(bool row, st.step());
        if (!row) return fail(fmt::format("Entitas {} tidak ditemukan; tanda laut tidak diubah", taxon_id));
    }
    if (marine) flags[taxon_id] = *marine;
    else flags.erase(taxon_id);
    return setting_set(conn, kMarineSettingKey, marine_flags_text(flags));
}

std::string marine_group_reason(std::string_view phylum, std::string_view class_name, std::string_view order,
                                std::string_view family, std::string_view genus) {
    const std::string_view values[] = {phylum, class_name, order, family, genus};
    const auto& groups = marine_groups();
    for (size_t g = 0; g < groups.size(); ++g) {
        // A blank rank is skipped, not taken as a miss, so a record without a phylum can still
        // match by its family.
        const std::string value = utf8_trim(values[g]);
        if (value.empty()) continue;
        // The reason carries the list's spelling: class " anthozoa" gives "kelas Anthozoa". With
        // phylum Cnidaria as well, the answer is "filum Cnidaria", as the first match ends the
        // search.
        for (std::string_view name : groups[g].names)
            if (ascii_iequals(value, name)) return fmt::format("{} {}", groups[g].label, name);
    }
    return {};
}

Result<QcRecords> qc_records_load(db::Connection& conn) {
    const auto flags = marine_flags_load(conn);
    QcRecords out;
    // The first row met of a taxon decides for all its later rows, with the classification that
    // row holds.
    std::unordered_map<int64_t, bool> decided;
    TK_TRY(qc_rows_each(conn, [&](QcRow&& row) -> Status {
        auto [it, fresh] = decided.try_emplace(row.taxon_id, false);
        if (fresh) {
            std::string reason;
            if (auto mark = flags.find(row.taxon_id); mark != flags.end()) {
                // A mark of false leaves the reason empty and the groups are not asked, so the
                // taxon counts as not marine.
                if (mark->second) reason = kMarineManualReason;
            } else {
                reason = marine_group_reason(row.phylum, row.class_name, row.order, row.family, row.genus);
            }
            if (!reason.empty()) {
                it->second = true;
                out.marine_reasons.try_emplace(row.taxon_id, std::move(reason));
            }
        }
        // Tested after the marine decision, so that a taxon whose records all lack coordinates
        // still gets its reason.
        if (!row.latitude || !row.longitude) {
            ++out.no_coords;
            return {};
        }
        out.records.push_back(QcRecord{row.occurrence_id, row.taxon_id, std::move(row.scientific_name), *row.latitude,
                                       *row.longitude, std::move(row.country_code), std::move(row.locality),
                                       std::move(row.event_date), std::move(row.source), it->second});
        return {};
    }));
    return out;
}

}  // namespace tk
