/*
 * Holds the conservation status data the program works with: the P.106 list, its index and the
 * CITES listings. A built-in Brotli copy competes with a downloaded file, and the winner sits in
 * one process-wide slot, filled on first use and guarded by a shared mutex. Built-in, disk and
 * network bytes all pass the same strict parser before they can reach that slot. A download
 * replaces first the file and then the slot, and callers keep whatever shared pointer they already
 * took.
 */
#include "status/status_data.h"

#include <brotli/decode.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <system_error>

#include <fmt/format.h>

#include "lib/app_dir.h"
#include "lib/atomic_write.h"
#include "lib/json_error.h"
#include "lib/prefs.h"
#include "lib/unicode.h"
#include "status/status_data_builtin.h"
#include "lib/user_file.h"

namespace tk {

namespace {

constexpr const char* kInvalid = "Berkas status konservasi tidak valid";
constexpr const char* kDamaged = "Berkas status konservasi rusak (daftar P.106 kosong atau indeks tidak cocok)";

// ---- strict reading -------------------------------------------------------

// Which record an object of the document is, so that a key repeated inside
// a record can be refused while the lookup objects and free headers let the
// later value win.
enum class Frame { data, meta, p106_array, p106, lookup, cites_lookup, cites, free_object, free_array };

// One open object or array. `last_key` is the member whose value is being read, which is how a
// nested container learns what it is; `seen` collects only the keys that may not repeat.
struct FrameState {
    Frame kind;
    std::string last_key;
    std::set<std::string> seen;
};

// True for the keys a record may hold once. Lookup and free frames fall to the default, so their
// repeats pass, and so does a repeated key that the record does not list.
bool listed_key(Frame f, const std::string& key) {
    static const std::set<std::string> kData{"meta", "p106", "p106Indeks", "cites"};
    static const std::set<std::string> kMeta{"format", "versi", "p106", "cites"};
    static const std::set<std::string> kP106{"no", "nama", "namaIndonesia", "kelas", "seksi"};
    static const std::set<std::string> kCites{"nama", "semua"};
    switch (f) {
        case Frame::data: return kData.count(key) > 0;
        case Frame::meta: return kMeta.count(key) > 0;
        case Frame::p106: return kP106.count(key) > 0;
        case Frame::cites: return kCites.count(key) > 0;
        default: return false;
    }
}

// Must run before the new frame is pushed, while the top of the stack is still the parent. For
// {"cites":{"X":{"nama":"Y"}}} the three objects become data, cites_lookup and cites in turn.
Frame child_object(const std::vector<FrameState>& stack) {
    if (stack.empty()) return Frame::data;
    const FrameState& parent = stack.back();
    switch (parent.kind) {
        case Frame::data:
            if (parent.last_key == "meta") return Frame::meta;
            if (parent.last_key == "p106Indeks") return Frame::lookup;
            if (parent.last_key == "cites") return Frame::cites_lookup;
            return Frame::free_object;
        case Frame::p106_array: return Frame::p106;
        case Frame::cites_lookup: return Frame::cites;
        default: return Frame::free_object;
    }
}

Frame child_array(const std::vector<FrameState>& stack) {
    if (!stack.empty() && stack.back().kind == Frame::data && stack.back().last_key == "p106") return Frame::p106_array;
    return Frame::free_array;
}

// Builds the value with the library's own DOM builder and watches the keys
// on the way. (The callback form of the parser rescans an object on every
// member it closes, which costs seconds on the CITES object.)
class StrictReader final : public nlohmann::json_sax<Json> {
public:
    // The `true` lets the DOM builder throw on a syntax error; read_strict catches that and turns
    // it into a failure.
    explicit StrictReader(Json& out) : dom_(out, true) {}

    bool null() override { return dom_.null(); }
    bool boolean(bool v) override { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) override { return dom_.number_float(v, s); }
    bool string(string_t& v) override { return dom_.string(v); }
    bool binary(binary_t& v) override { return dom_.binary(v); }
    bool start_object(std::size_t n) override {
        stack_.push_back({child_object(stack_), {}, {}});
        return dom_.start_object(n);
    }
    bool key(string_t& k) override {
        if (!stack_.empty()) {
            FrameState& f = stack_.back();
            // insert() reports false for a key already in the set, so a second "nama" in one P.106
            // entry stops the parse here. The next entry has a frame of its own and starts with an
            // empty set.
            if (listed_key(f.kind, k) && !f.seen.insert(k).second) {
                repeated_ = k;
                return false;
            }
            f.last_key = k;
        }
        return dom_.key(k);
    }
    bool end_object() override {
        if (!stack_.empty()) stack_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) override {
        stack_.push_back({child_array(stack_), {}, {}});
        return dom_.start_array(n);
    }
    bool end_array() override {
        if (!stack_.empty()) stack_.pop_back();
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
        return dom_.parse_error(position, token, e);
    }

    const std::optional<std::string>& repeated() const { return repeated_; }

private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<FrameState> stack_;
    std::optional<std::string> repeated_;
};

Result<Json> read_strict(std::string_view text) {
    Json out;
    StrictReader reader(out);
    try {
        const bool ok = Json::sax_parse(text.begin(), text.end(), &reader);
        // Asked before `ok`, because a repeated key also makes the parse return false and would
        // otherwise be reported only as invalid JSON.
        if (reader.repeated()) return fail(fmt::format("kunci `{}` muncul lebih dari sekali", *reader.repeated()));
        if (!ok) return fail("JSON tidak valid");
    } catch (const std::exception& e) {
        return fail(json_library_error(e));
    }
    return out;
}

Status read_meta(const Json& v, StatusMeta& m) {
    JsonFields f(v, "Meta");
    f.required("format", m.format).required("versi", m.versi).read("p106", m.p106).read("cites", m.cites);
    return f.status();
}

Status read_entry(const Json& v, P106Entry& e) {
    JsonFields f(v, "P106");
    f.required("no", e.no).required("nama", e.nama).read("namaIndonesia", e.nama_indonesia);
    f.read("kelas", e.kelas).read("seksi", e.seksi);
    return f.status();
}

Status read_listing(const Json& v, CitesListing& c) {
    JsonFields f(v, "Cites");
    f.required("nama", c.nama).read("semua", c.semua);
    return f.status();
}

Status require_object(const Json& v, std::string_view what) {
    if (v.is_object()) return {};
    return fail(fmt::format("`{}`: diharapkan objek, bukan {}", what, json_type_name(v)));
}

Result<StatusData> read_document(const Json& doc) {
    StatusData d;
    if (!doc.is_object()) return fail(fmt::format("diharapkan objek struct Data, bukan {}", json_type_name(doc)));
    // A null counts as missing. After this loop the at() calls below cannot throw for an absent
    // key.
    for (const char* key : {"meta", "p106", "p106Indeks", "cites"})
        if (!doc.contains(key) || doc.at(key).is_null()) return fail(fmt::format("struct Data: kolom `{}` wajib ada", key));

    const Json& meta = doc.at("meta");
    TK_TRY(require_object(meta, "meta"));
    if (auto m = read_meta(meta, d.meta); !m) return fail(m.error());

    const Json& list = doc.at("p106");
    if (!list.is_array()) return fail(fmt::format("struct Data: kolom `p106`: diharapkan larik, bukan {}", json_type_name(list)));
    d.p106.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        P106Entry e;
        // The position in the message counts from zero, as the index positions of the document do.
        if (auto r = read_entry(list[i], e); !r) return fail(r.error().wrap(fmt::format("p106 elemen {}", i)));
        d.p106.push_back(std::move(e));
    }

    const Json& index = doc.at("p106Indeks");
    TK_TRY(require_object(index, "p106Indeks"));
    d.p106_indeks.reserve(index.size());
    for (const auto& [key, value] : index.items()) {
        auto pos = json_value_as<uint64_t>(value);
        if (!pos) return fail(pos.error().wrap(fmt::format("p106Indeks: kunci `{}`", key)));
        // Only the type is checked here; whether the position lies inside the list is left to
        // status_data_parse, which has the finished list.
        d.p106_indeks[key] = *pos;
    }

    const Json& cites = doc.at("cites");
    TK_TRY(require_object(cites, "cites"));
    d.cites.reserve(cites.size());
    for (const auto& [key, value] : cites.items()) {
        CitesListing c;
        if (auto r = read_listing(value, c); !r) return fail(r.error().wrap(fmt::format("cites: kunci `{}`", key)));
        d.cites[key] = std::move(c);
    }
    return d;
}

// ---- files ---------------------------------------------------------------

std::optional<std::string> file_text(const std::filesystem::path& file) {
    // Any read failure becomes "no text", so an absent file and an unreadable one both lead to the
    // built-in copy.
    auto text = user_file_read(file);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// ---- the slot ------------------------------------------------------------

// Unpacking and checking the whole document costs a few hundred
// milliseconds, and only a status match needs it: the slot is filled on the
// first use of the data, and the settings screen's summary of the built-in
// copy is read from facts the build wrote beside it.
struct Slot {
    // Guards `loaded`. The data behind it is const and shared, so a copy of `loaded` stays usable
    // after the lock is released, even when the slot is replaced.
    std::shared_mutex mutex;
    LoadedStatusData loaded;  // no data until the first use
};

Slot& slot() {
    // Allocated once and not deleted, so no destructor runs at exit while another thread may still
    // use the slot.
    static Slot* s = new Slot;
    return *s;
}

LoadedStatusData loaded_now() {
    Slot& s = slot();
    {
        std::shared_lock lock(s.mutex);
        if (s.loaded.data) return s.loaded;
    }
    std::unique_lock lock(s.mutex);
    // Looked at again under the exclusive lock: two threads can both find the slot empty above,
    // and the second must not load it once more. Other users of the slot wait here while the first
    // one unpacks and parses.
    if (!s.loaded.data) s.loaded = status_data_builtin();
    return s.loaded;
}

const Json* meta_member(const Json& header, std::string_view key) {
    if (!header.is_object()) return nullptr;
    auto it = header.find(std::string(key));
    return it == header.end() ? nullptr : &*it;
}

// Needs `l.data` to be set. The dump and parse carry a value from Json over to OrderedJson, and a
// missing member is given as null.
OrderedJson summary_of(const LoadedStatusData& l) {
    const StatusData& d = *l.data;
    OrderedJson out = OrderedJson::object();
    out["versi"] = d.meta.versi;
    out["asal"] = l.origin;
    out["p106Jumlah"] = d.p106.size();
    const Json* sumber = meta_member(d.meta.p106, "sumber");
    out["p106Sumber"] = sumber ? OrderedJson::parse(sumber->dump()) : OrderedJson(nullptr);
    out["citesJumlah"] = d.cites.size();
    const Json* berlaku = meta_member(d.meta.cites, "berlaku_sejak");
    out["citesBerlaku"] = berlaku ? OrderedJson::parse(berlaku->dump()) : OrderedJson(nullptr);
    return out;
}

// Gives the same members in the same order as summary_of, without unpacking the document. A member
// added there has to be added here and to the facts as well.
OrderedJson builtin_summary() {
    const OrderedJson facts = OrderedJson::parse(status_data_builtin_facts());
    OrderedJson out = OrderedJson::object();
    out["versi"] = facts.at("versi");
    out["asal"] = kStatusOriginBuiltin;
    for (const char* key : {"p106Jumlah", "p106Sumber", "citesJumlah", "citesBerlaku"}) out[key] = facts.at(key);
    return out;
}

}  // namespace

// The checks run from syntax to shape to meaning, so the later ones can rely on a fully read
// document. Index positions count from zero: with three entries 2 is accepted and 3 is refused as
// damaged.
Result<StatusData> status_data_parse(std::string_view bytes) {
    auto doc = read_strict(bytes);
    if (!doc) return fail(doc.error().wrap(kInvalid));
    auto data = read_document(*doc);
    if (!data) return fail(data.error().wrap(kInvalid));
    if (data->meta.format != 1)
        return fail(fmt::format("Format berkas status konservasi ({}) tidak dikenali aplikasi ini — perbarui aplikasi",
                                data->meta.format));
    if (data->p106.empty()) return fail(kDamaged);
    for (const auto& [key, pos] : data->p106_indeks)
        if (pos >= data->p106.size()) return fail(kDamaged);
    return data;
}

// Compares bytes, not numbers: "2026.1" is below "2026.2", but "10" is below "9". Where one text
// is the start of the other, the shorter is the lower, so "2026" comes before "2026.1". Bytes are
// taken as unsigned, so those from 0x80 up sort after ASCII.
int status_version_compare(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::shared_ptr<const StatusData> status_data_builtin_parsed() {
    const auto packed = status_data_builtin_packed();
    std::string text(status_data_builtin_size(), '\0');
    // Goes in as the room available and comes back as the bytes written, so the comparison below
    // also catches output shorter than the recorded size.
    size_t decoded = text.size();
    const auto r = BrotliDecoderDecompress(packed.size(), packed.data(), &decoded,
                                           reinterpret_cast<uint8_t*>(text.data()));
    // Stays empty when unpacking fails, which is how the message below tells that case from a
    // parse failure that has a text of its own. Either way the program cannot go on without its
    // own copy.
    std::optional<Result<StatusData>> parsed;
    if (r == BROTLI_DECODER_RESULT_SUCCESS && decoded == text.size()) parsed = status_data_parse(text);
    if (!parsed || !*parsed) {
        std::fprintf(stderr, "data status konservasi bawaan%s%s\n", parsed ? ": " : "",
                     parsed ? parsed->error().text().c_str() : "");
        std::abort();
    }
    return std::make_shared<const StatusData>(std::move(**parsed));
}

// The file wins when its version is equal or higher; an older or invalid file is passed over
// without an error. `builtin` must not be null, as its version is read for the comparison.
LoadedStatusData status_data_choose(std::shared_ptr<const StatusData> builtin, const std::filesystem::path& file) {
    if (auto text = file_text(file)) {
        if (auto parsed = status_data_parse(*text);
            parsed && status_version_compare(parsed->meta.versi, builtin->meta.versi) >= 0)
            return {std::make_shared<const StatusData>(std::move(*parsed)), kStatusOriginServer};
    }
    return {std::move(builtin), kStatusOriginBuiltin};
}

// The result may be the downloaded copy, since the file in the data directory takes part in the
// choice.
LoadedStatusData status_data_builtin() {
    return status_data_choose(status_data_builtin_parsed(), app_data_dir() / kStatusDataFile);
}

std::shared_ptr<const StatusData> status_data_current() { return loaded_now().data; }

OrderedJson status_data_summary() {
    Slot& s = slot();
    {
        std::shared_lock lock(s.mutex);
        if (s.loaded.data) return summary_of(s.loaded);
    }
    // Without a downloaded copy the choice can only fall on the built-in
    // one; a copy on disk has to be read to know whether it is valid.
    std::error_code ec;
    // If the existence check itself fails, `ec` is set and the full load decides instead. The
    // shared lock above is already released, which loaded_now needs because it locks the same
    // mutex.
    if (!std::filesystem::exists(app_data_dir() / kStatusDataFile, ec) && !ec) return builtin_summary();
    return summary_of(loaded_now());
}

Error status_download_error(const TransportError& failure) {
    return Error(fmt::format("Tidak dapat mengunduh data status: {}", failure.description));
}

Result<OrderedJson> status_data_download(std::string_view address) {
    std::string url = utf8_trim(address);
    if (url.empty()) url = kStatusUrlDefault;
    auto answer = shared_http_client().get(url);
    if (!answer) {
        // A failure while reading the answer is passed on with its description alone, without the
        // prefix other transport failures get.
        if (answer.error().kind == TransportError::Kind::read) return fail(answer.error().description);
        return fail(status_download_error(answer.error()));
    }
    if (answer->status < 200 || answer->status > 299)
        return fail(fmt::format("Server data status mengembalikan {} {} ({})", answer->status,
                                http_status_reason(answer->status), url));
    // Parsed before anything is stored, so an invalid answer leaves both the file and the slot as
    // they were.
    TK_ASSIGN(StatusData parsed, status_data_parse(answer->body));
    const std::string new_version = parsed.meta.versi;
    const int order = status_version_compare(new_version, status_data_current()->meta.versi);
    // An equal version is stored again too, but is reported as not updated; an older one is
    // dropped and the summary describes the data already in use.
    if (order >= 0) {
        // A reader of the file never sees half a download.
        const auto file = app_data_dir() / kStatusDataFile;
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        // The file goes first: if the write fails, the function returns here and the slot keeps
        // the data it had.
        TK_TRY(file_write(file, answer->body, WriteMode::durable, 0644));
        auto fresh = std::make_shared<const StatusData>(std::move(parsed));
        Slot& s = slot();
        std::unique_lock lock(s.mutex);
        s.loaded = {std::move(fresh), kStatusOriginServer};
    }
    // Runs after the block above has released its exclusive lock; the summary takes the same
    // mutex, which is not recursive, and would otherwise block on itself.
    OrderedJson out = status_data_summary();
    out["diperbarui"] = order > 0;
    return out;
}

// Swaps the given data into the slot for the lifetime of this object. The swap is seen by the
// whole process, not just this thread. Given a value without data, the next use loads the slot
// afresh.
ScopedStatusData::ScopedStatusData(LoadedStatusData loaded) {
    Slot& s = slot();
    std::unique_lock lock(s.mutex);
    previous_ = std::exchange(s.loaded, std::move(loaded));
}

ScopedStatusData::~ScopedStatusData() {
    Slot& s = slot();
    std::unique_lock lock(s.mutex);
    // Puts back what was there before, also over anything loaded or downloaded in the meantime.
    // Nested objects must therefore end in reverse order, or an outer value is restored too early.
    s.loaded = std::move(previous_);
}

}  // namespace tk
