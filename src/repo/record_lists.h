// The field lists of the shared records (records.h): JSON keys in order
// and, for the tables' rows, the columns in the order their SELECTs list
// them. The row mappers and JSON forms of records.cpp walk them; so does
// any record that nests one of these in its own JSON (lib/record_fields.h).
#pragma once

#include <tuple>
#include <type_traits>

#include "lib/record_fields.h"
#include "repo/records.h"

namespace tk {

// Pairs JSON keys with pointers to record members, so that one list serves reading a database row,
// writing JSON and, for records that have a reader, parsing JSON back. The argument is an empty
// tag whose type alone picks the overload, so a list is available at compile time without a
// record. A pair's place in the tuple is both its column offset in a row and its place in the JSON
// output. A column added to a SELECT list in records.h therefore needs its pair here at the same
// position. In records.cpp the lists of LineageEntry and NamedCount serve JSON only.
constexpr auto record_fields(std::type_identity<Taxon>) {
    // These 31 pairs follow TAXON_COLUMNS one for one, from `id` at 0 to `updated_at` at 30.
    // Swapping two neighbouring text fields, say `author` and `description`, would still compile
    // and pass the strict column reads, yet put each text into the other's member.
    return std::make_tuple(
        field("id", &Taxon::id),
        field("parentId", &Taxon::parent_id),
        field("rank", &Taxon::rank),
        field("scientificName", &Taxon::scientific_name),
        field("authorship", &Taxon::authorship),
        field("genus", &Taxon::genus),
        field("specificEpithet", &Taxon::specific_epithet),
        field("infraspecificEpithet", &Taxon::infraspecific_epithet),
        field("kingdom", &Taxon::kingdom),
        field("phylum", &Taxon::phylum),
        field("class", &Taxon::class_),
        field("order", &Taxon::order),
        field("family", &Taxon::family),
        field("taxonomicStatus", &Taxon::taxonomic_status),
        field("nameCheckStatus", &Taxon::name_check_status),
        field("nameCheckSource", &Taxon::name_check_source),
        field("nameCheckedAt", &Taxon::name_checked_at),
        field("powoId", &Taxon::powo_id),
        field("ipniId", &Taxon::ipni_id),
        field("gbifKey", &Taxon::gbif_key),
        field("wormsId", &Taxon::worms_id),
        field("colId", &Taxon::col_id),
        field("iucnCategory", &Taxon::iucn_category),
        field("author", &Taxon::author),
        field("description", &Taxon::description),
        field("notes", &Taxon::notes),
        field("needsReview", &Taxon::needs_review),
        field("excluded", &Taxon::excluded),
        field("sortOrder", &Taxon::sort_order),
        field("createdAt", &Taxon::created_at),
        field("updatedAt", &Taxon::updated_at));
}

// Nine pairs matching ALT_NAME_COLUMNS, columns 0 to 8. Synonyms, misapplied names and vernacular
// names share this one shape; only `name_type` tells them apart.
constexpr auto record_fields(std::type_identity<AltName>) {
    return std::make_tuple(
        field("id", &AltName::id),
        field("taxonId", &AltName::taxon_id),
        field("name", &AltName::name),
        field("nameType", &AltName::name_type),
        field("language", &AltName::language),
        field("region", &AltName::region),
        field("authorship", &AltName::authorship),
        field("source", &AltName::source),
        field("sortOrder", &AltName::sort_order));
}

// `filled_count` is the last pair, column 10, so a statement read through this list has to supply
// that computed value after the ten others. It is also accepted from JSON, where it is just the
// number that was sent.
constexpr auto record_fields(std::type_identity<Topic>) {
    return std::make_tuple(
        field("id", &Topic::id),
        field("title", &Topic::title),
        field("groupName", &Topic::group_name),
        field("fieldType", &Topic::field_type),
        field("choices", &Topic::choices),
        field("dwcTerm", &Topic::dwc_term),
        field("color", &Topic::color),
        field("hideHeading", &Topic::hide_heading),
        field("excluded", &Topic::excluded),
        field("sortOrder", &Topic::sort_order),
        field("filledCount", &Topic::filled_count));
}

// Carries no taxon id, so neither the row nor its JSON says whose content it is; the caller has to
// keep that from its query. `updated_at` is optional and is written as null when absent.
constexpr auto record_fields(std::type_identity<TopicContent>) {
    return std::make_tuple(
        field("topicId", &TopicContent::topic_id),
        field("html", &TopicContent::html),
        field("updatedAt", &TopicContent::updated_at));
}

// Matches REFERENCE_COLUMNS, whose `r.` prefixes require the query to name the reference table
// `r`. `year` is a text member, so it travels as a JSON string and not as a number.
constexpr auto record_fields(std::type_identity<Reference>) {
    return std::make_tuple(
        field("id", &Reference::id),
        field("citation", &Reference::citation),
        field("doi", &Reference::doi),
        field("url", &Reference::url),
        field("year", &Reference::year));
}

// Thirteen pairs matching OCCURRENCE_COLUMNS, with latitude at column 7 and longitude at column 8.
// Both are optional doubles, which keeps a record without coordinates (null) distinct from one at
// 0, 0. Exchanging the two would go unnoticed by the type checks.
constexpr auto record_fields(std::type_identity<Occurrence>) {
    return std::make_tuple(
        field("id", &Occurrence::id),
        field("taxonId", &Occurrence::taxon_id),
        field("basisOfRecord", &Occurrence::basis_of_record),
        field("eventDate", &Occurrence::event_date),
        field("locality", &Occurrence::locality),
        field("province", &Occurrence::province),
        field("countryCode", &Occurrence::country_code),
        field("latitude", &Occurrence::latitude),
        field("longitude", &Occurrence::longitude),
        field("recordedBy", &Occurrence::recorded_by),
        field("catalogNumber", &Occurrence::catalog_number),
        field("remarks", &Occurrence::remarks),
        field("source", &Occurrence::source));
}

// Ten pairs matching TAXON_STATUS_COLUMNS. Only the first, `p106_no`, is an optional number and
// can be null; the other nine are plain text members, for which an empty string has to stand for
// no value.
constexpr auto record_fields(std::type_identity<TaxonStatus>) {
    return std::make_tuple(
        field("p106No", &TaxonStatus::p106_no),
        field("p106Name", &TaxonStatus::p106_name),
        field("p106Local", &TaxonStatus::p106_local),
        field("p106Via", &TaxonStatus::p106_via),
        field("citesAppendix", &TaxonStatus::cites_appendix),
        field("citesName", &TaxonStatus::cites_name),
        field("citesVia", &TaxonStatus::cites_via),
        field("iucnSource", &TaxonStatus::iucn_source),
        field("dataVersion", &TaxonStatus::data_version),
        field("checkedAt", &TaxonStatus::checked_at));
}

constexpr auto record_fields(std::type_identity<LineageEntry>) {
    return std::make_tuple(
        field("id", &LineageEntry::id),
        field("name", &LineageEntry::name),
        field("rank", &LineageEntry::rank));
}

// These 24 pairs match MEDIA_COLUMNS, where the last column is a subquery counting the item's
// links. The width of 24 matters when media columns follow others: read from column 8, as for a
// media link, they fill columns 8 to 31.
constexpr auto record_fields(std::type_identity<Media>) {
    return std::make_tuple(
        field("id", &Media::id),
        field("categoryId", &Media::category_id),
        field("filePath", &Media::file_path),
        field("originalName", &Media::original_name),
        field("mediaType", &Media::media_type),
        field("mime", &Media::mime),
        field("sha256", &Media::sha256),
        field("sizeBytes", &Media::size_bytes),
        field("width", &Media::width),
        field("height", &Media::height),
        field("caption", &Media::caption),
        field("creator", &Media::creator),
        field("license", &Media::license),
        field("rightsHolder", &Media::rights_holder),
        field("sourceUrl", &Media::source_url),
        field("takenAt", &Media::taken_at),
        field("latitude", &Media::latitude),
        field("longitude", &Media::longitude),
        field("notes", &Media::notes),
        field("watermark", &Media::watermark),
        field("needsReview", &Media::needs_review),
        field("excluded", &Media::excluded),
        field("createdAt", &Media::created_at),
        field("usageCount", &Media::usage_count));
}

// The link's own columns 0 to 7; the media record follows from column 8
// and is written under "media" beside them.
constexpr auto media_link_row_fields() {
    // `media` is left out because it is a nested record and not a single column. If a column is
    // added here, the media record no longer starts at 8, so the offset in `media_link_row_next`
    // has to move with it.
    return std::make_tuple(
        field("id", &MediaLink::id),
        field("mediaId", &MediaLink::media_id),
        field("taxonId", &MediaLink::taxon_id),
        field("topicId", &MediaLink::topic_id),
        field("termId", &MediaLink::term_id),
        field("captionOverride", &MediaLink::caption_override),
        field("isPrimary", &MediaLink::is_primary),
        field("sortOrder", &MediaLink::sort_order));
}

// `alias_term` at column 5 comes from the joined alias `a` in GLOSSARY_TERM_COLUMNS, between
// columns of the term itself. It is optional because a term that is no alias has no such text.
constexpr auto record_fields(std::type_identity<GlossaryTerm>) {
    return std::make_tuple(
        field("id", &GlossaryTerm::id),
        field("setId", &GlossaryTerm::set_id),
        field("term", &GlossaryTerm::term),
        field("definition", &GlossaryTerm::definition),
        field("aliasOf", &GlossaryTerm::alias_of),
        field("aliasTerm", &GlossaryTerm::alias_term),
        field("needsReview", &GlossaryTerm::needs_review),
        field("excluded", &GlossaryTerm::excluded),
        field("noLink", &GlossaryTerm::no_link));
}

// This order is for the JSON keys. It does not fit the coloured query, which gives the colour at
// column 2 and the count at column 3, so it must not be used to map that row.
constexpr auto record_fields(std::type_identity<NamedCount>) {
    return std::make_tuple(
        field("id", &NamedCount::id),
        field("name", &NamedCount::name),
        field("count", &NamedCount::count),
        field("color", &NamedCount::color));
}

}  // namespace tk
