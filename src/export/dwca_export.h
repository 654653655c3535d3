// The Darwin Core Archive export: the selected taxa as a checklist dataset
// in one ZIP file, a taxon core with up to six extensions (vernacular names,
// descriptions, multimedia, references, distribution, occurrences), the
// archive descriptor meta.xml and the dataset metadata eml.xml, and the
// media files themselves under "media/". The DwC-A import reads it back.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/project_folder.h"
#include "export/common/export_options.h"
#include "jobs/job.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// Published by the Darwin Core Text guidelines, the GBIF extensions and the
// GBIF metadata profile; a build may point them elsewhere.
#ifndef TK_GBIF_METADATA_SYSTEM
#define TK_GBIF_METADATA_SYSTEM "http://gbif.org"
#endif
inline constexpr const char* kDwcTerms = "http://rs.tdwg.org/dwc/terms/";
inline constexpr const char* kDcTerms = "http://purl.org/dc/terms/";
inline constexpr const char* kGbifTerms = "http://rs.gbif.org/terms/1.0/";
inline constexpr const char* kIucnTerms = "http://iucn.org/terms/";
inline constexpr const char* kDwcText = "http://rs.tdwg.org/dwc/text/";
inline constexpr const char* kEmlNamespace = "eml://ecoinformatics.org/eml-2.1.1";
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kGbifEmlSchema = "http://rs.gbif.org/schema/eml-gbif-profile/1.1/eml.xsd";
inline constexpr const char* kGbifMetadataSystem = TK_GBIF_METADATA_SYSTEM;

// One data file of the archive; the first column is always the taxon id.
// The export streams its rows; `rows` holds them only for `dwca_file_text`.
struct DwcaExportFile {
    std::string name;                        // member name, "taxon.txt"
    std::string row_type;                    // full URI
    std::vector<std::string> terms;          // full URIs, in column order
    std::vector<std::vector<std::string>> rows;
};

// The seven files, empty, in their fixed order: the taxon core first.
std::vector<DwcaExportFile> dwca_export_files();

// The header of short term names and one line per row, TAB-separated, every
// line ended by LF; TAB, CR and LF inside a value become spaces.
std::string dwca_file_text(const DwcaExportFile& file);
// The two parts of that text, appended to `out`: the header line, and one
// row's line.
void dwca_header_append(std::string& out, const DwcaExportFile& file);
void dwca_line_append(std::string& out, std::span<const std::string_view> values);
// A description's plain text as one value: one paragraph as it stands,
// several (or text holding "<") as escaped "<p>" paragraphs on one line.
std::string dwca_description_value(std::string_view plain);

// The file's "core" or "extension" section of meta.xml, lines indented by
// depth 1 and 2.
std::string dwca_meta_section_write(const DwcaExportFile& file, bool is_core);

// The archive member name of a media file: its own name, or, when another
// item already took that name, "{stem}_{n}{.ext}" with the lowest n from 2
// that is still free. `taken` gets the answer.
std::string dwca_media_member_name(std::string_view file_name, std::unordered_set<std::string>& taken);

// Writes the archive at `dest` (replacing a file there) and answers
// {"count", "descriptions", "multimedia", "occurrences", "path", "taxa",
// "vernacular"}. The archive is made under a temporary name beside `dest`,
// so a failure, a cancel or a kill leaves `dest` as it was.
Result<OrderedJson> dwca_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job);

}  // namespace tk
