/*
 * Turns the process arguments into one verb call and an exit code. cli_run finds the verb in a
 * fixed table, checks the argument count and the encoding, and calls a small adapter that picks
 * its arguments by position and passes them to the code doing the work. Results go to stdout,
 * while progress, errors and the usage text go to stderr, so piped output holds results alone. A
 * failing verb returns its error instead of printing it; cli_run reports it in one place. Long
 * jobs share one progress printer.
 */
#include "ai/cli.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <limits>
#include <memory>

#include "ai/cli_verbs.h"
#include "db/project_create.h"
#include "db/project_folder.h"
#include "export/export_dispatch.h"
#include "export/export_options.h"
#include "import/xml_project_import.h"
#include "occurrences/distribution_maps.h"
#include "online/status_check.h"
#include "repo/taxon_query.h"
#include "repo/taxon_writes.h"
#include "lib/sample_project.h"
#include "lib/unicode.h"
#include "mcp/mcp_server.h"

namespace tk {

namespace {

// at() throws when the index is missing. What prevents that is the minimum in the verb table,
// which cli_run checks before the call, so a verb that reads a further required argument needs a
// higher minimum.
const std::string& arg_at(const CliArgs& a, size_t i) { return a.rest.at(i); }

Status verb_contoh(const CliArgs& a) {
    TK_ASSIGN(auto project, project_folder_create(arg_at(a, 0), "Contoh"));
    TK_TRY(project_sample_fill(project.connection));
    cli_out(fmt::format("Proyek contoh dibuat: {}\n", project.path.string()));
    return {};
}

Status verb_info(const CliArgs& a) { return cli_info(arg_at(a, 0)); }

// A typed 0 is a valid number and is passed on as 0; it does not select the default.
Status verb_isi_uji(const CliArgs& a) {
    // A count that is no number, negative or empty asks for the default.
    return cli_isi_uji(arg_at(a, 0), count_arg_parse(arg_at(a, 1)).value_or(1000));
}

Status verb_cari(const CliArgs& a) { return cli_cari(arg_at(a, 0), arg_at(a, 1)); }

Status verb_klasifikasi(const CliArgs& a) { return cli_klasifikasi(arg_at(a, 0)); }
Status verb_impor_okurensi(const CliArgs& a) { return cli_impor_okurensi(arg_at(a, 0), arg_at(a, 1)); }
// Everything after the first argument is passed on as a list. Skipping one element is valid
// because the table's minimum of 3 leaves at least two in rest.
Status verb_unduh_daring(const CliArgs& a) {
    return cli_unduh_daring(arg_at(a, 0), std::vector<std::string>(a.rest.begin() + 1, a.rest.end()));
}

// The option may stand anywhere on the command line, even before the
// verb's own arguments.
Status verb_impor(const CliArgs& a) {
    bool remove_unused = std::find(a.all.begin(), a.all.end(), "--hapus-kolom-kosong") != a.all.end();
    return cli_impor(arg_at(a, 0), arg_at(a, 1), remove_unused);
}

// The name may come as one argument or as several words.
// The switch is looked for among all the arguments; the project is always
// the first after the verb, even when that is the switch itself.
Status verb_mcp(const CliArgs& a) {
    const bool read_only = std::ranges::find(a.all, "--baca-saja") != a.all.end();
    return mcp_serve(arg_at(a, 0), read_only);
}

// Joins the words after the first argument with single spaces, so Ficus benjamina gives the same
// name with or without quotes around it.
Status verb_cek_nama(const CliArgs& a) {
    std::string name;
    for (size_t i = 1; i < a.rest.size(); ++i) {
        if (!name.empty()) name += ' ';
        name += a.rest[i];
    }
    return cli_cek_nama(arg_at(a, 0), name);
}

// The conservation status of every live species-level taxon, by name.
Status verb_status(const CliArgs& a) {
    TK_ASSIGN(auto project, project_folder_open(arg_at(a, 0)));
    TaxonQuery q;
    q.species_only = true;
    TK_ASSIGN(auto ids, taxon_ids_search(project.connection, q));
    JobCtx ctx = cli_job_ctx("Status konservasi");
    // The clock starts after the project is open and the ids are found, so the printed seconds
    // cover the check alone.
    const auto start = std::chrono::steady_clock::now();
    TK_ASSIGN(auto result, status_check_run(project.connection, ids, ctx));
    const double seconds = cli_seconds_since(start);
    // Keys in ascending byte order, nested objects included.
    const Json sorted = Json::parse(json_dump(result));
    // Progress is rewritten on a single line without a line end; this moves past it before the
    // result is printed.
    cli_err("\n");
    cli_out(fmt::format("{} takson dicek dalam {:.1f} dtk: {}\n", ids.size(), seconds, json_dump(sorted)));
    return {};
}

// The value after the first occurrence of `option` among `args` from
// `from` on; none when the option is absent or last.
std::optional<std::string> option_value(const std::vector<std::string>& args, size_t from, std::string_view option) {
    // The first occurrence decides, even if a later one has a value. The value is taken as it
    // stands: in "--template --per-takson" the template is "--per-takson".
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] != option) continue;
        if (i + 1 < args.size()) return args[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

// The options are read before the project is opened because the job's label depends on the format.
// The seconds printed at the end cover the export alone.
Status verb_ekspor(const CliArgs& a) {
    ExportOptions options = cli_export_options(a);
    TK_ASSIGN(auto project, project_folder_open(arg_at(a, 0)));
    JobCtx job = cli_job_ctx(export_job_label(options.format));
    const auto start = std::chrono::steady_clock::now();
    TK_ASSIGN(auto result, export_execute(project, options, job));
    const double seconds = cli_seconds_since(start);
    cli_err("\n");
    // Keys in ascending byte order, as every object the verbs print.
    cli_out(fmt::format("{}  ({:.1f} dtk)\n", json_dump(Json(result)), seconds));
    return {};
}

// The command line takes no backup first: the desktop commands do.
Status verb_impor_xml(const CliArgs& a) {
    TK_ASSIGN(auto project, project_folder_open(arg_at(a, 0)));
    JobCtx job = cli_job_ctx("Impor XML");
    const auto start = std::chrono::steady_clock::now();
    TK_ASSIGN(auto result, xml_import_run(project, arg_at(a, 1), job));
    const double seconds = cli_seconds_since(start);
    cli_err("\n");
    cli_out(fmt::format("{}  ({:.1f} dtk)\n", json_dump(result), seconds));
    return {};
}

// The distribution map of one taxon named by its scientific name; earlier
// automatic maps of it are replaced.
Status verb_peta(const CliArgs& a) {
    TK_ASSIGN(auto project, project_folder_open(arg_at(a, 0)));
    const std::string& name = arg_at(a, 1);
    TK_ASSIGN(auto id, taxon_find_by_name(project.connection, name));
    // A search without a match is not an error for the lookup, which then gives an empty id; it
    // becomes one here, before the id is dereferenced.
    if (!id) return fail(fmt::format("Tidak ditemukan: {}", name));
    MapOpts opts;
    // The layer is an optional third argument, which the table's minimum does not guarantee, so
    // the size is checked before it is read.
    opts.layer = a.rest.size() > 2 ? a.rest[2] : "botanical";
    opts.labels = true;
    opts.replace = true;
    JobCtx job = cli_job_ctx("Peta");
    TK_ASSIGN(auto result, distribution_maps_make(project, {*id}, opts, job));
    cli_err("\n");
    cli_out(json_dump(to_json(result)) + "\n");
    return {};
}

// Serves as a marker: cli_run compares a verb's function with this one and prints the usage text
// instead of calling it.
Status verb_help(const CliArgs&) { return {}; }

// The number counts the verb itself but not the program name. "ekspor" has 4: the verb, project,
// format and destination, so argc must be at least 5 and rest holds at least three entries.
constexpr CliVerb kVerbs[] = {
    {"contoh", 2, verb_contoh},
    {"info", 2, verb_info},
    {"ekspor", 4, verb_ekspor},
    {"isi-uji", 3, verb_isi_uji},
    {"cek-nama", 3, verb_cek_nama},
    {"cari", 3, verb_cari},
    {"impor", 3, verb_impor},
    {"status", 2, verb_status},
    {"mcp", 2, verb_mcp},
    {"peta", 3, verb_peta},
    {"klasifikasi", 2, verb_klasifikasi},
    {"unduh-daring", 3, verb_unduh_daring},
    {"impor-xml", 3, verb_impor_xml},
    {"impor-okurensi", 3, verb_impor_okurensi},
    {"bantuan", 1, verb_help},
    {"--help", 1, verb_help},
};

void write_all(std::FILE* f, std::string_view text) {
    // One locked write per call, so concurrent reports stay whole.
    flockfile(f);
    // Flushing before the lock is released sends the text out at once, which matters for progress
    // lines that have no line end.
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    funlockfile(f);
}

int usage_exit() {
    cli_err(cli_usage_text());
    return 2;
}

}  // namespace

// Starts from the defaults and changes only what the command line names. Format and destination
// are read by position from rest, the switches from all arguments, so switches may follow in any
// order.
ExportOptions cli_export_options(const CliArgs& a) {
    ExportOptions options = export_options_default();
    options.format = a.rest.at(1);
    options.dest = a.rest.at(2);
    // The template is looked for among all process arguments, as typed.
    if (auto t = option_value(a.all, 0, "--template")) options.template_id = *t;
    for (size_t i = 1; i < a.all.size(); ++i) {
        if (a.all[i] == "--per-takson") options.combine = false;
    }
    if (auto v = option_value(a.all, 1, "--takson")) {
        // The id narrows the export to one taxon and sets the single mode with it. A value that is
        // no valid id leaves these options at their defaults.
        if (auto id = id_arg_parse(*v)) {
            options.query.ids = std::vector<int64_t>{*id};
            options.single = true;
            options.include_excluded = true;
        }
    }
    return options;
}

std::span<const CliVerb> cli_verbs() { return kVerbs; }

std::string cli_usage_text() {
    return "Tanakora — mode baris perintah\n"
           "\n"
           "  contoh <lokasi>\n"
           "  info <proyek>\n"
           "  ekspor <proyek> <format> <tujuan> [--per-takson | --takson <id>] "
           "[--template modern|rimbara|editorial|<id template impor>]\n"
           "  isi-uji <proyek> <jumlah>\n"
           "  cek-nama <sumber> \"<nama>\"\n"
           "  cari <proyek> \"<teks>\"\n"
           "  impor <proyek> <berkas>\n"
           "  status <proyek>\n"
           "  mcp <proyek> [--baca-saja]   (server MCP lewat stdio)\n";
}

// Returns an exit code when the first argument is a known verb: 0 for success, 1 for a failure and
// 2 after printing the usage text. An empty result means no verb was recognised and nothing was
// printed, so the caller can still go on in another way.
std::optional<int> cli_run(int argc, char** argv) {
    if (argc < 2 || !argv || !argv[1]) return std::nullopt;
    const std::string_view first = argv[1];
    for (const auto& verb : cli_verbs()) {
        if (verb.name != first) continue;
        if (verb.run == verb_help || argc < verb.min_args + 1) return usage_exit();
        CliArgs args;
        for (int i = 0; i < argc; ++i) args.all.emplace_back(argv[i] ? argv[i] : "");
        // all keeps the program name and the verb, rest starts after both. The minimum check above
        // ensures that there are two elements to skip.
        args.rest.assign(args.all.begin() + 2, args.all.end());
        // Paths and names are stored as UTF-8 text; bytes that are not
        // would end up as replacement characters in the project.
        for (size_t i = 1; i < args.all.size(); ++i) {
            if (utf8_valid(args.all[i])) continue;
            cli_err(fmt::format("Galat: Argumen ke-{} bukan teks UTF-8 yang sah\n", i));
            return 1;
        }
        if (auto done = verb.run(args); !done) {
            cli_err(fmt::format("Galat: {}\n", done.error().text()));
            return 1;
        }
        return 0;
    }
    return std::nullopt;
}

std::string cli_progress_text(const JobUpdate& u) {
    // The carriage return writes each update over the last one, and the trailing spaces cover what
    // remains of a slightly longer message.
    if (!u.finished) return fmt::format("\r{}: {}/{} {}          ", u.label, u.done, u.total, u.message);
    if (!u.error) return fmt::format("\n✓ {} selesai\n", u.label);
    return fmt::format("\n✗ {}: {}\n", u.label, *u.error);
}

void CliProgressPrinter::emit(const JobUpdate& update) { cli_err(cli_progress_text(update)); }

JobCtx cli_job_ctx(std::string label) {
    // Created at the first call and shared by every job context made here, which works because the
    // printer's emit uses only the update it is given.
    static const auto printer = std::make_shared<CliProgressPrinter>();
    return job_ctx_new(std::move(label), 1, printer);
}

// Accepts decimal digits with at most one leading plus sign. Empty text, a lone plus, a minus, a
// space or a number beyond 64 bits gives no value rather than a partial one.
std::optional<uint64_t> count_arg_parse(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying, as the unsigned result would wrap silently. At
        // 1844674407370955161 a next digit of 5 still fits and gives the largest value, while 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<int64_t> id_arg_parse(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto magnitude = count_arg_parse(text);
    // count_arg_parse accepts a plus of its own, so after the first sign is removed a second one
    // has to be refused here; otherwise "-+5" would be read as -5.
    if (!magnitude || (!text.empty() && text.front() == '+')) return std::nullopt;
    // The negative side reaches one further than the positive: 9223372036854775808 is valid only
    // with a minus. That magnitude has no positive int64_t, so it is mapped straight to the
    // minimum instead of being negated.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (*magnitude > limit) return std::nullopt;
    if (negative) return *magnitude == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(*magnitude);
    return static_cast<int64_t>(*magnitude);
}

double cli_seconds_since(std::chrono::steady_clock::time_point start) {
    const auto spent = std::chrono::steady_clock::now() - start;
    return spent.count() < 0 ? 0.0 : std::chrono::duration<double>(spent).count();
}

double cli_millis_since(std::chrono::steady_clock::time_point start) { return cli_seconds_since(start) * 1000.0; }

void cli_out(std::string_view text) { write_all(stdout, text); }
void cli_err(std::string_view text) { write_all(stderr, text); }

}  // namespace tk
