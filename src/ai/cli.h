// The command-line switch: the first thing the process does is offer its
// arguments here. A first argument that names a verb runs that verb and the
// process ends with its exit code; anything else (no argument, or a project
// folder handed over by the desktop when a folder is opened with the
// program) is declined, and desktop mode starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"

namespace tk {

// What a verb body sees: the arguments after the verb, and every process
// argument (program path included) for the options searched among them all.
struct CliArgs {
    std::vector<std::string> rest;
    std::vector<std::string> all;
};

// One verb: its name as typed, the smallest argument count it accepts (the
// verb itself counted) and its body. A failure becomes the "Galat: " line.
struct CliVerb {
    std::string_view name;
    int min_args;
    Status (*run)(const CliArgs& args);
};

// The options of `ekspor <proyek> <format> <tujuan>`: the defaults with the
// format and destination as typed; `--template` id, `--per-takson` (one file
// per taxon) and `--takson` id (that taxon alone, one page, excluded or not;
// a value that is no number is ignored).
ExportOptions cli_export_options(const CliArgs& args);

// The verbs this build knows, help included.
std::span<const CliVerb> cli_verbs();

// The usage text, eleven lines.
std::string cli_usage_text();

// Runs the verb named by argv[1]: the exit code when one ran (0 done, 1
// failed after "Galat: ..." on standard error, 2 after the usage text), none
// when the command line names no verb.
std::optional<int> cli_run(int argc, char** argv);

// The line fragment one report becomes on standard error.
std::string cli_progress_text(const JobUpdate& u);

// The command line's receiver of job reports: one write to standard error
// per report, so reports from worker threads never interleave.
class CliProgressPrinter : public JobSink {
public:
    void emit(const JobUpdate& update) override;
};

// A job context for a verb: id 1, the label, a progress printer.
JobCtx cli_job_ctx(std::string label);

// An unsigned decimal with an optional "+", digits only, no overflow.
std::optional<uint64_t> count_arg_parse(std::string_view text);
// A signed decimal 64-bit integer: optional "+" or "-", digits only.
std::optional<int64_t> id_arg_parse(std::string_view text);

// Seconds (or milliseconds) since a monotonic reading, never negative.
double cli_seconds_since(std::chrono::steady_clock::time_point start);
double cli_millis_since(std::chrono::steady_clock::time_point start);

// Writes all of a text to standard output / standard error.
void cli_out(std::string_view text);
void cli_err(std::string_view text);

}  // namespace tk
