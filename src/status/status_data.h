// The conservation status data: one document holding the Indonesian
// protected-species list and the CITES listings. The program carries a copy;
// a newer one can be downloaded from the address in the preferences and is
// kept as status-konservasi.json in the per-user folder. The whole process
// reads one loaded copy, held in a slot that a download replaces whole:
// every reader keeps the copy it took, so a swap never changes data under a
// running match.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "services/http_client.h"

namespace tk {

inline constexpr const char* kStatusDataFile = "status-konservasi.json";
inline constexpr const char* kStatusOriginBuiltin = "bawaan";
inline constexpr const char* kStatusOriginServer = "server";

struct StatusMeta {
    uint32_t format = 0;
    std::string versi;
    Json p106;   // free header of the protected list (null when absent)
    Json cites;  // free header of the CITES list (null when absent)
};

// One protected species, in the list's written form.
struct P106Entry {
    int64_t no = 0;
    std::string nama;
    std::string nama_indonesia;
    std::string kelas;
    std::string seksi;
};

struct CitesListing {
    std::string nama;
    std::vector<std::string> semua;  // appendices as Roman numerals
};

struct StatusData {
    StatusMeta meta;
    std::vector<P106Entry> p106;
    // Lookup key of a name -> position in `p106`.
    std::unordered_map<std::string, uint64_t> p106_indeks;
    // Lookup key of a name, or "{group} spp." -> its listing.
    std::unordered_map<std::string, CitesListing> cites;
};

struct LoadedStatusData {
    std::shared_ptr<const StatusData> data;
    std::string origin;  // kStatusOriginBuiltin or kStatusOriginServer
};

// Reads and validates a document. A listed key given twice in one record
// refuses the whole document; in the two lookup objects the later value
// wins. Failures: "Berkas status konservasi tidak valid" (the reader's
// description as cause), the unknown-format message, or the "rusak" one for
// an empty list or an index that points past it.
Result<StatusData> status_data_parse(std::string_view bytes);

// -1, 0 or 1 as version `a` is older than, equal to or newer than `b`:
// byte-wise on unsigned bytes, a longer text newer than its prefix.
int status_version_compare(std::string_view a, std::string_view b);

// The copy the program carries, parsed. A copy that does not parse is a
// fault of the build: the program stops.
std::shared_ptr<const StatusData> status_data_builtin_parsed();

// The first-use choice: the file at `file` when it parses and is not older
// than the built-in copy (origin "server"), else the built-in copy. A file
// that is missing, unreadable or invalid is ignored without a word.
LoadedStatusData status_data_choose(std::shared_ptr<const StatusData> builtin, const std::filesystem::path& file);

// The initial copy of this process: the choice above with the file in the
// per-user folder.
LoadedStatusData status_data_builtin();

// The data in use; the slot is filled on the first call of any thread.
std::shared_ptr<const StatusData> status_data_current();

// {versi, asal, p106Jumlah, p106Sumber, citesJumlah, citesBerlaku} of the
// data in use. Before the slot is filled and with no downloaded copy on
// disk it is read from the build's facts, leaving the slot empty.
OrderedJson status_data_summary();

// "Tidak dapat mengunduh data status: {}" with the client's description.
Error status_download_error(const TransportError& failure);

// Downloads the document from `address` (trimmed; empty means the default
// endpoint), validates it, and when it is not older than the data in use
// writes it to the per-user folder (through a temporary file renamed into
// place) and puts it in the slot. Answers the summary with `diperbarui`,
// true only for a strictly newer version. On any failure the file and the
// data in use stay as they were.
Result<OrderedJson> status_data_download(std::string_view address);

// Puts `loaded` in the process's slot for the life of the object and puts
// the previous contents back afterwards, so tests can start from a known
// copy (or, with no data, from an unfilled slot). Not for use while other threads read the slot.
class ScopedStatusData {
public:
    explicit ScopedStatusData(LoadedStatusData loaded);
    ~ScopedStatusData();
    ScopedStatusData(const ScopedStatusData&) = delete;
    ScopedStatusData& operator=(const ScopedStatusData&) = delete;

private:
    LoadedStatusData previous_;
};

}  // namespace tk
