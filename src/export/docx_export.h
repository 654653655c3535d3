// The DOCX export: Word documents meant to be edited further. One taxon's
// content, the document base every file starts from, and the three layouts
// (one taxon, one combined book with a title page and contents, one file
// per taxon).
#pragma once

#include <cstdint>
#include <string>

#include "db/project_folder.h"
#include "export/common/export_bundle.h"
#include "export/common/export_options.h"
#include "export/docx_writer.h"
#include "html/html_blocks.h"
#include "jobs/job.h"
#include "lib/json.h"

namespace tk {

// The accent without its leading "#"s when the rest is six hexadecimal
// digits, else "c85a12": an unchecked colour would make Word refuse the file.
std::string docx_accent(const std::string& accent);

// A new document: the five paragraph styles, Calibri, the page of `paper`
// and 2 cm margins.
DocxDocument docx_document_new(const ExportOptions& options);

DocxDocument& docx_taxon_write(DocxDocument& doc, const ExportEntity& entity, const ExportOptions& options);

void docx_name_runs(DocxParagraph& paragraph, const std::string& name, const std::string& rank, int size);
DocxRun docx_inline_run(const InlineRun& run);
DocxParagraph docx_runs_paragraph(DocxDocument& doc, const InlineRuns& runs);
void docx_image_add(DocxDocument& doc, const std::vector<ExportMedia>& items, uint32_t largest_side);

// The writer of the format "docx".
Result<OrderedJson> docx_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job);

}  // namespace tk
