// The command-line switch: the first thing the process does is offer its
// arguments here. A first argument that names a verb runs that verb and the
// process ends with its exit code; no argument, or a project folder handed
// over by the desktop when a folder is opened with the program, is declined,
// and desktop mode starts. Any other first argument is a verb typed wrong.
//
// One table describes every verb: its arguments, options and summary. The
// dispatcher checks a call against it before any body runs, so a missing,
// extra or unknown argument never reaches a project; the help is printed
// from the same table. Verbs marked quick run in `tanakora` itself, which
// links only the project store; the rest hand over to `tanakora-cli`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"
#include "lib/error.h"

namespace tk {

// What a verb body sees: the arguments after the verb as typed, those of
// them that are no option or option value, and every process argument
// (program path included) for the options searched among them all.
struct CliArgs {
    std::vector<std::string> rest;
    std::vector<std::string> positional;
    std::vector<std::string> all;
};

// An option of a verb: a switch, or one that takes the next argument.
struct CliOption {
    std::string_view name;
    std::string_view value;  // empty for a switch, else how the help names the value
};

inline constexpr size_t kCliAnyCount = static_cast<size_t>(-1);

struct CliVerbSpec {
    std::string_view name;
    std::string_view arguments;  // as the help shows them, options excluded
    size_t min_args;             // positional arguments after the verb
    size_t max_args;             // kCliAnyCount: any number more
    std::span<const CliOption> options;
    std::string_view summary;
    bool quick;  // runs in `tanakora` itself
};

// Every verb of the program, in the order the help lists them.
std::span<const CliVerbSpec> cli_verb_specs();
const CliVerbSpec* cli_verb_find(std::string_view name);

// The body of one verb; a failure becomes the "Galat: " line and status 1.
struct CliBody {
    std::string_view name;
    Status (*run)(const CliArgs& args);
};

// What the dispatcher made of a call: it ran and the process ends with
// `code`, or another program must take the call over.
struct CliOutcome {
    enum class Next { exit, verbs_program, desktop } next = Next::exit;
    int code = 0;
};

// Checks argv against the verb table and runs the body found in `bodies`;
// a known verb without a body here goes to the verbs program.
CliOutcome cli_run(int argc, char** argv, std::span<const CliBody> bodies);

// "tanakora <verb> <arguments> [options]" as the help and the errors show it.
std::string cli_verb_usage(const CliVerbSpec& verb);

// "Tanakora 0.2.0".
std::string cli_version_text();

// Splits the arguments after the verb into positional ones and options, or
// says in one sentence what is wrong with them.
Result<CliArgs> cli_args_check(const CliVerbSpec& verb, int argc, char** argv);

// The line fragment one report becomes on standard error.
std::string cli_progress_text(const JobUpdate& u);

// The command line's receiver of job reports: one write to standard error
// per report, so reports from worker threads never interleave. It keeps the
// last report so that the line can be closed at its total.
class CliProgressPrinter : public JobSink {
public:
    void emit(const JobUpdate& update) override;
};

// A job context for a verb: id 1, the label, the shared progress printer.
JobCtx cli_job_ctx(std::string label);

// Ends an open progress line after a verb succeeded: the job layer does not
// report every step, so the last line printed may stop short of its total;
// the closing line shows the total. Nothing when no line is open.
void cli_progress_finish();
// Ends an open progress line as it stands, before a failure is printed.
void cli_progress_break();

// An unsigned decimal with an optional "+", digits only, no overflow.
std::optional<uint64_t> count_arg_parse(std::string_view text);
// A signed decimal 64-bit integer: optional "+" or "-", digits only.
std::optional<int64_t> id_arg_parse(std::string_view text);

// The value after the first occurrence of `option` in `args` from index
// `from` on; none when the option is absent or last.
std::optional<std::string> cli_option_value(const std::vector<std::string>& args, size_t from,
                                            std::string_view option);
bool cli_has_switch(const std::vector<std::string>& args, std::string_view option);

// Seconds (or milliseconds) since a monotonic reading, never negative.
double cli_seconds_since(std::chrono::steady_clock::time_point start);
double cli_millis_since(std::chrono::steady_clock::time_point start);

// Writes all of a text to standard output / standard error.
void cli_out(std::string_view text);
void cli_err(std::string_view text);
// "Peringatan: {}" on standard error, on a line of its own.
void cli_warn(std::string_view text);

}  // namespace tk
