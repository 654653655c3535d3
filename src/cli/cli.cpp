/*
 * Decides what a command line means and runs it. The first argument is looked up in a static verb
 * table, the rest is checked against that verb's entry, and only then does the body run with the
 * parsed arguments; its result becomes the exit code. Alongside this sit the helpers that bodies
 * use: number and option parsing, timing, and output. Progress reports, warnings and errors share
 * one record of the open progress line, guarded by a mutex, so that a message can close that line
 * first.
 */
#include "cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <mutex>

#include "lib/unicode.h"

namespace tk {

namespace {

constexpr CliOption kEksporOptions[] = {
    {"--per-takson", ""},
    {"--takson", "<id>"},
    {"--template", "<id>"},
};
constexpr CliOption kImporOptions[] = {{"--hapus-kolom-kosong", ""}};
constexpr CliOption kMcpOptions[] = {{"--baca-saja", ""}};

// The largest size_t, so the check for surplus arguments can never trigger for verbs that use it.
constexpr size_t kAny = kCliAnyCount;

// The order is the help's: first the minute with a new project, then the
// work on a project, then the online checks, the server and the program.
constexpr CliVerbSpec kVerbs[] = {
    {"contoh",
     "<lokasi>",
     1,
     1,
     {},
     "Membuat proyek contoh berisi spesies Indonesia (akhiran .tanakora ditambahkan pada nama folder).",
     true},
    {"info", "<proyek>", 1, 1, {}, "Menampilkan statistik proyek sebagai JSON.", true},
    {"cari", "<proyek> \"<teks>\"", 2, 2, {}, "Mencari takson dan isi topik, dengan waktu tiap kueri.", true},
    {"impor", "<proyek> <berkas>", 2, 2, kImporOptions,
     "Mengimpor tabel takson (CSV, TSV, XLS, XLSX, XLSB, ODS) dengan pemetaan kolom yang disarankan, atau "
     "Darwin Core Archive berinti Taxon (.zip); "
     "--hapus-kolom-kosong menghapus topik yang tetap kosong.",
     false},
    {"impor-okurensi",
     "<proyek> <berkas>",
     2,
     2,
     {},
     "Mengimpor tabel okurensi; kolom dikenali dari judulnya (scientificName, decimalLatitude, "
     "decimalLongitude, eventDate, locality, …).",
     false},
    {"impor-xml",
     "<proyek> <berkas-atau-folder>",
     2,
     2,
     {},
     "Mengimpor berkas ekspor XML Tanakora, atau folder berkas XML per entitas.",
     false},
    {"ekspor", "<proyek> <format> <tujuan>", 3, 3, kEksporOptions,
     "Mengekspor proyek ke <tujuan>; --per-takson membuat satu berkas per takson, --takson hanya satu takson.", false},
    {"status", "<proyek>", 1, 1, {}, "Memeriksa status konservasi (P.106/2018, CITES, IUCN) semua spesies.", false},
    {"klasifikasi", "<proyek>", 1, 1, {}, "Melengkapi klasifikasi yang kosong dari GBIF.", false},
    {"peta",
     "<proyek> \"<nama>\" [<lapisan>]",
     2,
     3,
     {},
     "Menggambar peta persebaran satu takson dari okurensinya.",
     false},
    {"unduh-daring",
     "<proyek> \"<nama>\" [\"<nama>\" …]",
     2,
     kAny,
     {},
     "Mengunduh foto dan okurensi daring untuk takson bernama.",
     false},
    {"isi-uji",
     "<proyek> <jumlah>",
     2,
     2,
     {},
     "Mengisi proyek dengan spesies sintetis untuk mencoba skala besar.",
     true},
    {"cek-nama",
     "<sumber> \"<nama>\"",
     2,
     kAny,
     {},
     "Memeriksa satu nama ilmiah ke layanan daring (tanpa proyek).",
     false},
    {"mcp", "<proyek>", 1, 1, kMcpOptions,
     "Menjalankan server MCP lewat stdio; --baca-saja hanya menawarkan tool yang membaca.", false},
    {"bantuan", "", 0, kAny, {}, "Menampilkan bantuan ini (juga --help atau -h).", false},
    {"--help", "", 0, kAny, {}, "", false},
    {"-h", "", 0, kAny, {}, "", false},
    {"--version", "", 0, kAny, {}, "Menampilkan nama dan versi program.", true},
};

void write_all(std::FILE* f, std::string_view text) {
    // One locked write per call, so concurrent reports stay whole.
    flockfile(f);
    std::fwrite(text.data(), 1, text.size(), f);
    // A progress fragment ends without a newline, so it might otherwise stay in a buffer.
    std::fflush(f);
    funlockfile(f);
}

// The open progress line of this process: verbs run one at a time, but
// their features may report from worker threads.
struct ProgressLine {
    // Held while the text is printed as well, so the record and the terminal change in the same
    // order. It is not recursive: cli_warn and the two functions that close the line must not be
    // called with it held.
    std::mutex mutex;
    // Has a value only while a progress line is open; this is what the closing functions test.
    std::optional<JobUpdate> last;
    size_t width = 0;  // of the last fragment, to wipe it
};

ProgressLine& progress_line() {
    static ProgressLine line;
    return line;
}

}  // namespace

std::span<const CliVerbSpec> cli_verb_specs() { return kVerbs; }

// Matches the whole name, with case. The pointer refers to the static table and stays valid for
// the life of the process; an unknown name gives null.
const CliVerbSpec* cli_verb_find(std::string_view name) {
    for (const auto& v : cli_verb_specs())
        if (v.name == name) return &v;
    return nullptr;
}

// For the export verb this gives "tanakora ekspor <proyek> <format> <tujuan> [--per-takson]
// [--takson <id>] [--template <id>]".
std::string cli_verb_usage(const CliVerbSpec& verb) {
    std::string out = fmt::format("tanakora {}", verb.name);
    if (!verb.arguments.empty()) out += fmt::format(" {}", verb.arguments);
    for (const auto& o : verb.options)
        out += o.value.empty() ? fmt::format(" [{}]", o.name) : fmt::format(" [{} {}]", o.name, o.value);
    return out;
}

std::string cli_version_text() { return fmt::format("Tanakora {}", TK_VERSION); }

// Expects the program path and the verb in the first two places of argv. Options may stand
// anywhere after the verb, before, between or after the positional arguments. Errors carry the
// usage line, except the one for invalid UTF-8, which gives the argument's index.
Result<CliArgs> cli_args_check(const CliVerbSpec& verb, int argc, char** argv) {
    CliArgs args;
    // A null entry becomes an empty text, since a string cannot be built from a null pointer.
    for (int i = 0; i < argc; ++i) args.all.emplace_back(argv[i] ? argv[i] : "");
    if (args.all.size() > 2) args.rest.assign(args.all.begin() + 2, args.all.end());
    // Paths and names are stored as UTF-8 text; bytes that are not would
    // end up as replacement characters in the project.
    for (size_t i = 1; i < args.all.size(); ++i)
        if (!utf8_valid(args.all[i])) return fail(fmt::format("argumen ke-{} bukan teks UTF-8 yang sah", i));

    const std::string usage = cli_verb_usage(verb);
    for (size_t i = 0; i < args.rest.size(); ++i) {
        const std::string& a = args.rest[i];
        auto option = std::ranges::find_if(verb.options, [&](const CliOption& o) { return o.name == a; });
        if (option != verb.options.end()) {
            if (option->value.empty()) continue;
            // Whatever follows is taken as the value, even a text starting with "--"; only a
            // missing one is an error.
            if (i + 1 >= args.rest.size())
                return fail(fmt::format("opsi {} memerlukan {}; pemakaian: {}", a, option->value, usage));
            // Steps over the value so that it is not counted as positional: "ekspor p csv out
            // --takson 5" leaves p, csv and out. Bodies find the value again in rest or all.
            ++i;
            continue;
        }
        // A help or version request takes whatever follows as it is.
        if (a.starts_with("--") && !verb.arguments.empty())
            return fail(fmt::format("opsi {} tidak dikenal untuk {}; pemakaian: {}", a, verb.name, usage));
        // A word with a single leading dash that is no known option also lands here, so negative
        // numbers can be passed.
        args.positional.push_back(a);
    }
    if (args.positional.size() < verb.min_args)
        return fail(fmt::format("argumen kurang untuk {}; pemakaian: {}", verb.name, usage));
    // As there are more arguments than max_args, that index is valid and names the first surplus
    // one.
    if (args.positional.size() > verb.max_args)
        return fail(fmt::format("argumen berlebih untuk {}: \"{}\"; pemakaian: {}", verb.name,
                                args.positional[verb.max_args], usage));
    return args;
}

// Exit codes are 0 for success, 1 for a body that failed and 2 for a call that was wrong before
// any body ran. The two other outcomes print nothing here and leave the call to the caller.
CliOutcome cli_run(int argc, char** argv, std::span<const CliBody> bodies) {
    if (argc < 2 || !argv || !argv[1]) return {CliOutcome::Next::desktop};
    const CliVerbSpec* verb = cli_verb_find(argv[1]);
    if (!verb) {
        // A folder is a project the window opens. Anything else is a verb
        // typed wrong, and opening the window for it would say nothing.
        std::error_code ec;
        // The error-code form does not throw; a path that cannot be examined counts as no folder
        // and gets the unknown-verb message.
        if (std::filesystem::is_directory(argv[1], ec)) return {CliOutcome::Next::desktop};
        cli_err(fmt::format("Galat: perintah tidak dikenal: {}; lihat daftar perintah dengan \"tanakora bantuan\"\n",
                            argv[1]));
        return {CliOutcome::Next::exit, 2};
    }
    auto body = std::ranges::find_if(bodies, [&](const CliBody& b) { return b.name == verb->name; });
    // Tested before the arguments are checked, so a call that is handed over has not been
    // validated at this point.
    if (body == bodies.end()) return {CliOutcome::Next::verbs_program};
    auto args = cli_args_check(*verb, argc, argv);
    if (!args) {
        cli_err(fmt::format("Galat: {}\n", args.error().text()));
        return {CliOutcome::Next::exit, 2};
    }
    if (auto done = body->run(*args); !done) {
        // The body may have stopped in the middle of a progress line; without this the error would
        // be appended to it.
        cli_progress_break();
        cli_err(fmt::format("Galat: {}\n", done.error().text()));
        return {CliOutcome::Next::exit, 1};
    }
    return {CliOutcome::Next::exit, 0};
}

std::string cli_progress_text(const JobUpdate& u) {
    // The carriage return writes over the previous report, and the trailing spaces cover what a
    // slightly longer one left behind. Final reports begin with a newline instead, which leaves
    // the last progress line standing.
    if (!u.finished) return fmt::format("\r{}: {}/{} {}          ", u.label, u.done, u.total, u.message);
    if (!u.error) return fmt::format("\n✓ {} selesai\n", u.label);
    return fmt::format("\n✗ {}: {}\n", u.label, *u.error);
}

// Any thread may report. A final report brings its own newline, so it clears the record and a
// later closing call prints nothing; other reports replace the record and the width to wipe.
void CliProgressPrinter::emit(const JobUpdate& update) {
    const std::string text = cli_progress_text(update);
    auto& line = progress_line();
    std::lock_guard lock(line.mutex);
    if (update.finished) {
        line.last.reset();
    } else {
        line.last = update;
        line.width = utf8_length(text);
    }
    cli_err(text);
}

void cli_progress_finish() {
    auto& line = progress_line();
    std::lock_guard lock(line.mutex);
    if (!line.last) return;
    std::string text = "\n";
    // A last report of 40/50 is rewritten as 50/50 and padded to the old width, so no part of the
    // earlier message remains. When the count already reached the total, a newline is enough.
    if (line.last->done < line.last->total) {
        std::string closing = fmt::format("\r{}: {}/{}", line.last->label, line.last->total, line.last->total);
        const size_t width = utf8_length(closing);
        if (width < line.width) closing.append(line.width - width, ' ');
        text = closing + "\n";
    }
    line.last.reset();
    cli_err(text);
}

void cli_progress_break() {
    auto& line = progress_line();
    std::lock_guard lock(line.mutex);
    if (!line.last) return;
    // Clearing the record makes a second call do nothing, so callers need not know whether a line
    // is open. The counts stay as last printed, because after a failure a full total would
    // mislead.
    line.last.reset();
    cli_err("\n");
}

JobCtx cli_job_ctx(std::string label) {
    // Every context shares this one printer. It has no fields of its own; the line's state lives
    // in progress_line().
    static const auto printer = std::make_shared<CliProgressPrinter>();
    return job_ctx_new(std::move(label), 1, printer);
}

std::optional<uint64_t> count_arg_parse(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Comes after the sign is removed, so a lone "+" is refused along with empty text.
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently. For the maximum
        // 18446744073709551615, the last step compares 1844674407370955161 with the same number
        // and passes; a final 6 lowers the bound by one and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Takes off the sign, lets count_arg_parse read the digits, then checks the magnitude against the
// signed range.
std::optional<int64_t> id_arg_parse(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto magnitude = count_arg_parse(text);
    // count_arg_parse accepts a "+" of its own, so "-+5" and "++5" have to be refused here.
    if (!magnitude || (!text.empty() && text.front() == '+')) return std::nullopt;
    // The negative side reaches one further: 9223372036854775808 is valid only after a minus.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (*magnitude > limit) return std::nullopt;
    // That largest magnitude does not fit a positive int64_t, so it cannot be converted first and
    // then negated.
    if (negative) return *magnitude == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(*magnitude);
    return static_cast<int64_t>(*magnitude);
}

std::optional<std::string> cli_option_value(const std::vector<std::string>& args, size_t from,
                                            std::string_view option) {
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] != option) continue;
        // Returns the next argument whatever it looks like. A verb's own value options cannot be
        // last here once cli_args_check has passed, but other lists may end with one.
        if (i + 1 < args.size()) return args[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

bool cli_has_switch(const std::vector<std::string>& args, std::string_view option) {
    // Compares whole arguments, so "--baca-saja=1" does not match "--baca-saja".
    return std::ranges::find(args, option) != args.end();
}

double cli_seconds_since(std::chrono::steady_clock::time_point start) {
    const auto spent = std::chrono::steady_clock::now() - start;
    // A start later than now gives 0 instead of a negative time.
    return spent.count() < 0 ? 0.0 : std::chrono::duration<double>(spent).count();
}

double cli_millis_since(std::chrono::steady_clock::time_point start) { return cli_seconds_since(start) * 1000.0; }

void cli_out(std::string_view text) { write_all(stdout, text); }
void cli_err(std::string_view text) { write_all(stderr, text); }

void cli_warn(std::string_view text) {
    // Closes an open progress line so the warning starts on a fresh one. The next report simply
    // opens a new line.
    cli_progress_break();
    cli_err(fmt::format("Peringatan: {}\n", text));
}

}  // namespace tk
