// What every export works on: the ordered list of taxa the options select,
// and for each of them one bundle of everything exported about it. All
// writers and the species-page site take their taxa and per-taxon data from
// here, so every format shows the same sections, media, names and records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/project_folder.h"
#include "export/common/export_media.h"
#include "export/common/export_options.h"
#include "lib/error.h"
#include "repo/records.h"
#include "repo/taxon_reads.h"

namespace tk {

// One topic's part of a taxon's bundle.
struct ExportSection {
    int64_t topic_id = 0;
    std::string title;
    std::string group;
    std::string dwc_term;
    bool hide_heading = false;
    std::string color;
    std::string html;   // as stored
    std::string plain;  // html_to_text of html
    std::vector<ExportMedia> media;
};

// One taxon's bundle; owns all its data, refers to nothing outside itself.
struct ExportEntity {
    Taxon taxon;
    std::string slug;
    std::vector<LineageEntry> lineage;    // root first, without the taxon
    std::vector<AltName> vernacular;      // types "vernacular" and "local"
    std::vector<AltName> synonyms;        // type "synonym"
    std::vector<AltName> alt_names;       // all of them
    std::vector<ExportSection> sections;  // in topic order
    std::vector<ExportMedia> media;       // links without a topic
    std::vector<Reference> references;
    std::vector<Occurrence> occurrences;  // empty unless asked for
    std::vector<LineageEntry> children;   // live direct children
    std::optional<TaxonStatus> status;
};

// The selected ids in export order. Explicit ids are taken as listed, with
// repeats and without any filter; otherwise the search's live taxa, by name,
// kept by `export_taxon_keep`. A taxon whose row is gone by the time its
// flags are read is dropped; a failed read fails the selection.
Result<std::vector<int64_t>> export_taxa_select(OpenProject& project, const ExportOptions& options);

// Whether one searched taxon stays, by its flags.
bool export_taxon_keep(const TaxonFlags& flags, const ExportOptions& options);

// The title when it holds more than white space (trimmed), else the
// project's title.
std::string export_title(OpenProject& project, const std::string& title);

// The author as given when it holds more than white space (untrimmed), else
// the project setting "project.author", else empty (also when that read fails).
std::string export_author(OpenProject& project, const std::string& author);

// The bundle of one taxon; the first failing read fails the whole load
// (kTaxonNotFound for an id that names no taxon).
Result<ExportEntity> export_entity_load(OpenProject& project, int64_t id, const ExportOptions& options,
                                        const std::vector<Topic>& topics);
// The part of the bundle a flat table shows: the taxon, its names, sections
// and media and its status; children, lineage, references and occurrences
// stay empty, which saves a table export most of its reads.
Result<ExportEntity> export_entity_load_flat(OpenProject& project, int64_t id, const ExportOptions& options,
                                             const std::vector<Topic>& topics);

// One exported item from a media record and the link's caption override.
ExportMedia export_media_build(const std::filesystem::path& project_folder, const Media& media,
                               const std::optional<std::string>& caption_override);

// The items of the links without a topic, in link order, leaving out media
// marked excluded unless the options include them.
std::vector<ExportMedia> export_media_items(const std::vector<MediaLink>& links, const ExportOptions& options,
                                            const std::filesystem::path& project_folder);

// The credit line: "{kind}: {creator}", "© {holder}" and the licence, each
// only when present, joined by " · ".
std::string export_media_credit(const Media& media);

std::vector<AltName> vernacular_names_split(const std::vector<AltName>& names);
std::vector<AltName> synonyms_split(const std::vector<AltName>& names);

// The genus and epithets an output writes for a name of `rank`: none above
// the genus, whatever an older record holds there.
struct GenusParts {
    std::string_view genus, specific_epithet, infraspecific_epithet;
};
GenusParts export_genus_parts(std::string_view rank, std::string_view genus, std::string_view specific_epithet,
                              std::string_view infraspecific_epithet);
GenusParts export_genus_parts(const Taxon& t);

}  // namespace tk
