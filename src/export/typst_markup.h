// Typst markup of the PDF export. Data never enters as raw markup: every
// value is a string literal behind "#" or the argument of emph, strong and
// the like, so no character of a name or a text can change the layout.
#pragma once

#include <string>
#include <vector>

#include "export/common/export_bundle.h"
#include "export/common/export_options.h"
#include "export/pdf_images.h"
#include "html/html_blocks.h"

namespace tk {

std::string typst_string(std::string_view text);
std::string typst_name_markup(const std::string& name, const std::string& rank);
std::string typst_runs_markup(const InlineRuns& runs);
std::string typst_media_grid(const std::vector<ExportMedia>& items, const PdfImageSettings& settings,
                             size_t column_limit);
std::string typst_taxon_write(const ExportEntity& entity, const ExportOptions& options,
                              const PdfImageSettings& settings);

}  // namespace tk
