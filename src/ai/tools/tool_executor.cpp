// Dispatch, argument readers, tool jobs and the shape of a call's result.
// The started-jobs slot is thread-local: `ai_tool` runs one call per pool
// thread, so a tool deep inside a feature function can reach the starter
// without every signature on the way carrying it.
#include "ai/tools/tools.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "ai/tools/tool_args_check.h"
#include "ai/tools/tool_arms.h"
#include "lib/unicode.h"

namespace tk {

namespace {

struct ArmRow {
    std::string_view name;
    ToolArm arm;
};

// Names must match the catalogue letter for letter, since ai_tool_execute looks a tool up in both.
// The order has no effect.
constexpr ArmRow kArms[] = {
    {"panduan_aplikasi", tool_panduan_aplikasi},
    {"info_proyek", tool_info_proyek},
    {"cari", tool_cari},
    {"daftar_entitas", tool_daftar_entitas},
    {"baca_entitas", tool_baca_entitas},
    {"daftar_topik", tool_daftar_topik},
    {"cek_status_konservasi", tool_cek_status_konservasi},
    {"cek_nama", tool_cek_nama},
    {"terapkan_cek_nama", tool_terapkan_cek_nama},
    {"lengkapi_klasifikasi", tool_lengkapi_klasifikasi},
    {"unduh_foto_okurensi", tool_unduh_foto_okurensi},
    {"ekspor", tool_ekspor},
    {"tulis_isi_topik", tool_tulis_isi_topik},
    {"tambah_nama_lain", tool_tambah_nama_lain},
    {"periksa_kualitas_okurensi", tool_periksa_kualitas_okurensi},
    {"laporan_penggunaan_media", tool_laporan_penggunaan_media},
    {"media_entitas", tool_media_entitas},
    {"lepas_media", tool_lepas_media},
    {"hapus_media", tool_hapus_media},
    {"buat_entitas", tool_buat_entitas},
};

struct JobSlot {
    JobStarter starter;
    std::vector<JobCtx> started;
};

// Empty outside a ToolJobScope. Each thread has its own, so a thread started by a tool does not
// see the slot of its caller.
thread_local std::optional<JobSlot> t_job_slot;

const Json* arg_lookup(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// is_number_integer is also true for unsigned values, hence the second test. An unsigned value
// above the int64_t maximum gives none instead of wrapping to a negative number.
std::optional<int64_t> int_of(const Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    }
    return std::nullopt;
}

// Reads trimmed decimal text with an optional sign: " +12 " gives 12 and "-7" gives -7, while
// "5.0" and a lone "-" give none. The views point into t, which must stay alive until the end.
std::optional<int64_t> int_of_text(std::string_view raw) {
    std::string t = utf8_trim(raw);
    std::string_view s = t;
    if (s.empty()) return std::nullopt;
    std::string_view digits = s;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a "-" but not a "+".
    std::string_view number = s.front() == '+' ? digits : s;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Digits alone do not make it fit: a number beyond int64_t sets ec and counts as unreadable.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace

// Also takes digits given as text. A missing key and an unreadable value get the same message.
Result<int64_t> arg_int_required(const Json& args, std::string_view key) {
    if (const Json* v = arg_lookup(args, key)) {
        if (auto n = int_of(*v)) return *n;
        if (v->is_string())
            if (auto n = int_of_text(v->get_ref<const std::string&>())) return *n;
    }
    return fail(fmt::format("Argumen `{}` (bilangan bulat) wajib diisi", key));
}

// Skips unreadable elements without an error: [1, "2", 3] gives 1 and 3. Order and duplicates are
// kept.
std::vector<int64_t> arg_id_list(const Json& array) {
    std::vector<int64_t> out;
    if (!array.is_array()) return out;
    for (const Json& e : array)
        if (auto n = int_of(e)) out.push_back(*n);
    return out;
}

std::vector<int64_t> arg_entity_ids(const Json& args) {
    const Json* v = arg_lookup(args, "entitas_ids");
    return v ? arg_id_list(*v) : std::vector<int64_t>{};
}

// Missing, not a string and nothing but whitespace all give an empty text, so the caller cannot
// tell them apart.
std::string arg_text(const Json& args, std::string_view key) {
    const Json* v = arg_lookup(args, key);
    if (!v || !v->is_string()) return {};
    return utf8_trim(v->get_ref<const std::string&>());
}

// The default stands in only for a missing key or a value that is not a list. An empty list stays
// empty.
std::vector<std::string> arg_text_list(const Json& args, std::string_view key, std::vector<std::string> dflt) {
    const Json* v = arg_lookup(args, key);
    if (!v || !v->is_array()) return dflt;
    std::vector<std::string> out;
    for (const Json& e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// Only a JSON boolean counts: 1 or "true" gives the default.
bool arg_flag(const Json& args, std::string_view key, bool dflt) {
    const Json* v = arg_lookup(args, key);
    return v && v->is_boolean() ? v->get<bool>() : dflt;
}

std::optional<int64_t> arg_int_optional(const Json& args, std::string_view key) {
    const Json* v = arg_lookup(args, key);
    return v ? int_of(*v) : std::nullopt;
}

std::optional<double> arg_number(const Json& args, std::string_view key) {
    const Json* v = arg_lookup(args, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// Json sorts its keys, so parsing the text again puts them in order at every depth.
Json json_sorted(const OrderedJson& value) {
    // Through text, which also replaces invalid UTF-8 the way every output does.
    return Json::parse(json_dump(value));
}

Result<std::string> ai_tool_execute(OpenProject& project, std::string_view name, const Json& args,
                                    const ToolExecOptions& options) {
    const ArmRow* row = nullptr;
    for (const ArmRow& r : kArms)
        if (r.name == name) row = &r;
    std::optional<ToolDef> def = row ? ai_tool_find(name) : std::nullopt;
    if (!def) return fail(fmt::format("Tool tidak dikenal: {}", name));
    // Everything but baca is refused, periksa included, and before the arguments are looked at.
    if (options.read_only && def->kind != ToolKind::baca)
        return fail(fmt::format("Tool {} tidak tersedia di mode baca saja", name));
    // Before the arm: its readers would take a value of the wrong type for
    // the default, and a default of several tools is every taxon.
    TK_TRY(tool_args_check(def->schema, args));
    // The check accepts null as no arguments, so null is swapped for an empty object and the arm
    // always gets an object.
    static const Json kNoArguments = Json::object();
    TK_ASSIGN(Json value, row->arm(project, args.is_null() ? kNoArguments : args));
    return json_dump(value);
}

ToolResult tool_result_of(std::string_view name, const Result<std::string>& outcome) {
    ToolResult r;
    r.name = std::string(name);
    if (outcome) {
        r.output = *outcome;
    } else {
        r.output = "Galat: " + outcome.error().text();
        r.is_error = true;
    }
    return r;
}

OrderedJson tool_result_to_json(const ToolResult& r) { return record_to_json(r); }

// Replaces whatever slot the thread had. Scopes do not nest: an inner one drops the outer starter
// and clears the slot when it ends.
ToolJobScope::ToolJobScope(JobStarter starter) { t_job_slot = JobSlot{std::move(starter), {}}; }

ToolJobScope::~ToolJobScope() { t_job_slot.reset(); }

// Empties the list as it hands it over, so a second call returns only jobs started since. Call it
// before the scope ends, as the destructor discards the slot.
std::vector<JobCtx> ToolJobScope::take_started() {
    if (!t_job_slot) return {};
    return std::exchange(t_job_slot->started, {});
}

// Works without a scope too: the job then reports to a SilentJobSink and is not recorded for
// take_started.
JobCtx ai_job_start(std::string_view label) {
    if (t_job_slot && t_job_slot->starter) {
        JobCtx ctx = t_job_slot->starter(label);
        t_job_slot->started.push_back(ctx);
        return ctx;
    }
    return job_ctx_new(std::string(label), 0, std::make_shared<SilentJobSink>());
}

}  // namespace tk
