// The PDF export: a Typst source (preamble, cover, one page group per taxon)
// compiled by a typesetting process that lives as long as the export, so
// the per-taxon layout compiles many documents on one warm engine.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/project_folder.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/program_files.h"

namespace tk {

// "#c85a12" unless the accent is seven bytes starting with "#".
std::string pdf_accent(const std::string& accent);

// The font list of the template: the serif or the sans stack, each followed
// by the Linux faces that stand in for it.
std::string pdf_font_stack(const std::string& template_id);

std::string pdf_preamble_write(const ExportOptions& options, const std::string& title, const std::string& author);
std::string pdf_cover_write(const std::string& title, const std::string& subtitle, const std::string& author,
                            size_t count, const std::string& date);

// One message of the typesetter about a markup it could not set.
struct TypstDiagnostic {
    std::string severity;  // "error", "warning"
    std::string message;
    std::vector<std::string> hints;
    std::optional<size_t> line;  // from 0 in the source handed over
};

// "error: message" lines, each hint after it on a line of its own.
std::string typst_diagnostics_text(const std::vector<TypstDiagnostic>& list);

// The program the typesetter runs on: TK_NODE (a path, or a name looked for
// on the PATH), else "node" on the PATH. Fails with a sentence saying that
// Node.js is needed.
Result<std::filesystem::path> typst_node_find();
// Node.js and the typesetter's script with its packages are in place.
Status typst_engine_check();

// The typesetting process of one export, started on the first compile. A
// set cancel flag ends a compile in progress by ending the process.
class TypstEngine {
public:
    explicit TypstEngine(std::filesystem::path work_folder, std::shared_ptr<std::atomic<bool>> cancel = nullptr);
    ~TypstEngine();
    TypstEngine(const TypstEngine&) = delete;
    TypstEngine& operator=(const TypstEngine&) = delete;

    // PDF bytes, or "Gagal menyusun PDF: {}" / "Gagal membuat PDF: {}", or
    // "Dibatalkan oleh pengguna".
    Result<std::string> compile(const std::string& source);
    // What the last failed compile said of the markup (empty otherwise).
    const std::vector<TypstDiagnostic>& diagnostics() const { return diagnostics_; }

    // Starts the process now rather than at the first compile; it scans
    // the fonts while the caller goes on.
    Status warm() { return pid_ >= 0 ? Status{} : start(); }
    // The flag the following compiles look at: an engine kept between
    // exports serves one export after another.
    void cancel_set(std::shared_ptr<std::atomic<bool>> cancel) { cancel_ = std::move(cancel); }
    const std::filesystem::path& root() const { return root_; }
    // The process's id; -1 while none runs.
    int pid() const { return pid_; }
    // The longest source the running process has set, in bytes.
    size_t largest_source() const { return largest_source_; }

private:
    Status start();
    void stop();
    Status wait_readable();
    std::filesystem::path root_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::vector<TypstDiagnostic> diagnostics_;
    bool cancelled_ = false;
    size_t largest_source_ = 0;
    int pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

Result<std::string> pdf_compile(const std::string& source, const std::filesystem::path& work_folder);

// The typesetting process kept between the PDF exports of one run: its
// start and its font scan are most of the time a short export takes. One
// export at a time borrows it, in a work folder of the project's cache that
// stays the same while the project does; an export meanwhile gets a process
// and a folder of its own. A process that died between exports is started
// again by its next compile; one that set a large book goes when it is
// handed back, so its memory is not held for the rest of the run.
class TypstEngineLoan {
public:
    TypstEngineLoan(const std::filesystem::path& cache_folder, uint64_t job_id,
                    std::shared_ptr<std::atomic<bool>> cancel);
    ~TypstEngineLoan();
    TypstEngineLoan(const TypstEngineLoan&) = delete;
    TypstEngineLoan& operator=(const TypstEngineLoan&) = delete;

    TypstEngine& engine() { return *engine_; }
    // The export's work folder, the engine's document root.
    const std::filesystem::path& work() const { return engine_->root(); }

private:
    std::unique_ptr<TypstEngine> engine_;
    bool kept_ = false;
};

// Starts the kept process for the exports of the project whose cache folder
// this is, ahead of its first export, unless it runs already or an export
// holds it. A process kept for another project goes. Answers whether the
// kept process runs for this project now.
bool typst_engine_warm(const std::filesystem::path& cache_folder);

// The longest source a kept process may have set and still be kept.
inline constexpr size_t kTypstKeptSourceMax = size_t(4) << 20;

// The most taxa one combined book holds. The typesetter keeps the whole book
// in memory while it sets it, up to some 0.6 GB for each thousand taxa with
// their pictures (670 MiB at its peak for 907 species of the generated
// project), so a larger book is refused before anything is done, with a
// sentence saying how to choose fewer; one PDF per taxon has no such bound.
inline constexpr size_t kPdfBookMaxTaxa = 3000;
// Fails with that sentence for a book of more than kPdfBookMaxTaxa taxa.
Status pdf_book_size_check(size_t count);

// The writer of the format "pdf".
Result<OrderedJson> pdf_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job);

}  // namespace tk
