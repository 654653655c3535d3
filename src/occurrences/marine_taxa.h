// Which taxa are marine, for the occurrence check: a point at sea is normal
// for them. A taxon is marine when the user marked it so (project setting
// `occqc.laut`, an object from taxon id to true or false, either way
// overriding the classification) or when its phylum, class, order, family or
// genus is one of the built-in marine groups. Also the load of the records
// the check examines, each with its taxon's marine status.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

inline constexpr const char* kMarineSettingKey = "occqc.laut";
inline constexpr const char* kMarineManualReason = "ditandai manual";

// The user's marks; a missing, unreadable or malformed setting gives none.
std::map<int64_t, bool> marine_flags_load(db::Connection& conn);

// The marks as stored: {"12":true,"15":false}, "{}" when there are none.
std::string marine_flags_text(const std::map<int64_t, bool>& flags);

// Sets (true or false) or removes (none) one taxon's mark and rewrites the
// setting from what `marine_flags_load` understood; opens no transaction.
// A taxon no row has fails, naming it, unless an old mark of it is removed.
Status marine_flag_set(db::Connection& conn, int64_t taxon_id, std::optional<bool> marine);

// The built-in group a classification falls in, as "{label} {name}" (for
// instance "kelas Anthozoa"), or empty when it is in none. The ranks are
// tried from phylum down; each value is trimmed and compared with ASCII
// letters folded.
std::string marine_group_reason(std::string_view phylum, std::string_view class_name, std::string_view order,
                                std::string_view family, std::string_view genus);

// One record with both coordinates, as the check reads it.
struct QcRecord {
    int64_t occurrence_id = 0;
    int64_t taxon_id = 0;
    std::string scientific_name;
    double latitude = 0;
    double longitude = 0;
    std::string country_code;
    std::string locality;
    std::string event_date;
    std::string source;
    bool marine = false;
};

struct QcRecords {
    std::vector<QcRecord> records;  // order of scientific name, then record id
    uint64_t no_coords = 0;         // records lacking a latitude or a longitude
    // Every marine taxon met (records without coordinates included), with why.
    std::unordered_map<int64_t, std::string> marine_reasons;
};

// Reads every record of the live taxa; the marine status is decided once
// per taxon. Fails with the database layer's message.
Result<QcRecords> qc_records_load(db::Connection& conn);

}  // namespace tk
