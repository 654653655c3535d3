// The system's own XML format: a whole project selection in one file (the
// project's title and author, every topic definition, the selected taxa
// with their classification, identifiers, names, contents, media
// descriptions, references and occurrences, and optionally the glossary),
// written as fixed text lines, one element per line, two spaces of
// indentation per depth. The XML import reads it back.
#pragma once

#include <string>
#include <string_view>

#include "db/project_folder.h"
#include "export/common/export_bundle.h"
#include "export/common/export_file.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

inline constexpr const char* kXmlNamespace = "urn:tanakora:schema:1";

// Drops the C0 controls but tab, LF and CR (XML 1.0 cannot carry them),
// then writes &, <, > and the double quote as entities; the apostrophe stays.
std::string xml_escape(std::string_view text);

// Shortest text that reads back to the same double, never with an exponent,
// without a point for whole numbers ("106", "-6.5").
std::string xml_coordinate_text(double v);

// The one-line text element, or nothing when the value is empty.
Status xml_element_line(ExportFile& out, int depth, std::string_view name, std::string_view value);
// The one-line `item` element of one media item.
Status xml_media_item_line(ExportFile& out, int depth, const ExportMedia& item);

// Writes the document at `dest` and answers {"count": n, "path": dest}. A
// failed selection leaves the destination untouched; a later failure or a
// cancel leaves the partial file without its closing tags.
Result<OrderedJson> xml_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job);

}  // namespace tk
