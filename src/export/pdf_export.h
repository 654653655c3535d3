// The PDF export: a Typst source (preamble, cover, one page group per taxon)
// compiled by a typesetting process that lives as long as the export, so
// the per-taxon layout compiles many documents on one warm engine.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "db/project_folder.h"
#include "export/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// "#c85a12" unless the accent is seven bytes starting with "#".
std::string pdf_accent(const std::string& accent);

// The font list of the template: the serif or the sans stack, each followed
// by the Linux faces that stand in for it.
std::string pdf_font_stack(const std::string& template_id);

std::string pdf_preamble_write(const ExportOptions& options, const std::string& title, const std::string& author);
std::string pdf_cover_write(const std::string& title, const std::string& subtitle, const std::string& author,
                            size_t count, const std::string& date);

// The typesetting process of one export, started on the first compile.
class TypstEngine {
public:
    explicit TypstEngine(std::filesystem::path work_folder);
    ~TypstEngine();
    TypstEngine(const TypstEngine&) = delete;
    TypstEngine& operator=(const TypstEngine&) = delete;

    // PDF bytes, or "Gagal menyusun PDF: {}" / "Gagal membuat PDF: {}".
    Result<std::string> compile(const std::string& source);

private:
    Status start();
    void stop();
    std::filesystem::path root_;
    int pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

// Where the compiler script lives: $TK_TYPST_DIR, else the source tree's
// tools/typst.
std::filesystem::path typst_tool_dir();

Result<std::string> pdf_compile(const std::string& source, const std::filesystem::path& work_folder);
Status pdf_file_write(const std::filesystem::path& path, std::string bytes);

// The writer of the format "pdf".
Result<OrderedJson> pdf_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job);

}  // namespace tk
