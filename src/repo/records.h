// The plain records through which every feature reads and writes the project
// database, how one result row becomes a record, and each record's JSON form.
//
// Column reads are strict (see db::Stmt): a value of the wrong storage class
// fails the whole read instead of being coerced, so a damaged project file is
// reported rather than silently shown wrong. JSON output always carries every
// key (absent optional fields as null); JSON input is lenient about missing
// and unknown keys but refuses a value of the wrong JSON type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// One row of table `taxon`; `deleted_at` is not carried.
struct Taxon {
    int64_t id = 0;
    std::optional<int64_t> parent_id;
    std::string rank;
    std::string scientific_name;
    std::string authorship;
    std::string genus;
    std::string specific_epithet;
    std::string infraspecific_epithet;
    std::string kingdom;
    std::string phylum;
    std::string class_;  // column `class`
    std::string order;   // column "order"
    std::string family;
    std::string taxonomic_status;
    std::string name_check_status;
    std::string name_check_source;
    std::optional<std::string> name_checked_at;
    std::string powo_id;
    std::string ipni_id;
    std::string gbif_key;
    std::string worms_id;
    std::string col_id;
    std::string iucn_category;
    std::string author;
    std::string description;
    std::string notes;
    bool needs_review = false;
    bool excluded = false;
    int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
};

struct AltName {
    int64_t id = 0;
    int64_t taxon_id = 0;
    std::string name;
    std::string name_type;  // vernacular | local | synonym | misapplied
    std::string language;
    std::string region;
    std::string authorship;
    std::string source;
    int64_t sort_order = 0;
};

struct Topic {
    int64_t id = 0;
    std::string title;
    std::string group_name;
    std::string field_type;  // richtext | number | choice | date | text
    std::string choices;
    std::string dwc_term;
    std::string color;
    bool hide_heading = false;
    bool excluded = false;
    int64_t sort_order = 0;
    int64_t filled_count = 0;  // computed, never stored
};

// The content of one topic for one taxon (the taxon is the query's).
struct TopicContent {
    int64_t topic_id = 0;
    std::string html;
    std::optional<std::string> updated_at;
};

struct Reference {
    int64_t id = 0;
    std::string citation;
    std::string doi;
    std::string url;
    std::string year;
};

struct Occurrence {
    int64_t id = 0;
    int64_t taxon_id = 0;
    std::string basis_of_record;
    std::string event_date;
    std::string locality;
    std::string province;
    std::string country_code;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::string recorded_by;
    std::string catalog_number;
    std::string remarks;
    std::string source;
};

// The computed conservation status of one taxon (the taxon is the query's).
struct TaxonStatus {
    std::optional<int64_t> p106_no;
    std::string p106_name;
    std::string p106_local;
    std::string p106_via;
    std::string cites_appendix;
    std::string cites_name;
    std::string cites_via;
    std::string iucn_source;
    std::string data_version;
    std::string checked_at;
};

// One ancestor of a taxon.
struct LineageEntry {
    int64_t id = 0;
    std::string name;
    std::string rank;
};

struct Media {
    int64_t id = 0;
    std::optional<int64_t> category_id;
    std::string file_path;  // relative to the project's media folder
    std::string original_name;
    std::string media_type;  // image | video | audio | document | other
    std::string mime;
    std::string sha256;
    int64_t size_bytes = 0;
    int64_t width = 0;
    int64_t height = 0;
    std::string caption;
    std::string creator;
    std::string license;
    std::string rights_holder;
    std::string source_url;
    std::string taken_at;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::string notes;
    std::string watermark;
    bool needs_review = false;
    bool excluded = false;
    std::string created_at;
    int64_t usage_count = 0;  // computed: number of media_link rows
};

// One attachment of a media item to a taxon, a taxon's topic or a glossary term.
struct MediaLink {
    int64_t id = 0;
    int64_t media_id = 0;
    std::optional<int64_t> taxon_id;
    std::optional<int64_t> topic_id;
    std::optional<int64_t> term_id;
    std::optional<std::string> caption_override;
    bool is_primary = false;
    int64_t sort_order = 0;
    std::optional<Media> media;  // always present when read from the database
};

struct GlossaryTerm {
    int64_t id = 0;
    int64_t set_id = 0;
    std::string term;
    std::string definition;  // HTML fragment
    std::optional<int64_t> alias_of;
    std::optional<std::string> alias_term;  // computed: the aliased term's text
    bool needs_review = false;
    bool excluded = false;
    bool no_link = false;
};

// Where media are attached: a glossary term when `term_id` is set, else a
// topic of a taxon when `topic_id` is set, else a taxon's own links.
struct LinkTarget {
    std::optional<int64_t> taxon_id;
    std::optional<int64_t> topic_id;
    std::optional<int64_t> term_id;
};

// An item of a named list with a count: glossary sets, media categories,
// subsets (the only ones with a colour) and families.
struct NamedCount {
    int64_t id = 0;
    std::string name;
    int64_t count = 0;
    std::string color;
};

// ---- column lists ----

inline constexpr std::string_view TAXON_COLUMNS =
    "id, parent_id, rank, scientific_name, authorship, genus, specific_epithet,\n"
    "  infraspecific_epithet, kingdom, phylum, class, \"order\", family, taxonomic_status, name_check_status,\n"
    "  name_check_source, name_checked_at, powo_id, ipni_id, gbif_key, worms_id, col_id, iucn_category,\n"
    "  author, description, notes, needs_review, excluded, sort_order, created_at, updated_at";

inline constexpr std::string_view MEDIA_COLUMNS =
    "m.id, m.category_id, m.file_path, m.original_name, m.media_type, m.mime, m.sha256, m.size_bytes,\n"
    "  m.width, m.height, m.caption, m.creator, m.license, m.rights_holder, m.source_url, m.taken_at, m.latitude, "
    "m.longitude,\n"
    "  m.notes, m.watermark, m.needs_review, m.excluded, m.created_at, (SELECT COUNT(*) FROM media_link l WHERE "
    "l.media_id = m.id)";

inline constexpr std::string_view ALT_NAME_COLUMNS =
    "SELECT id, taxon_id, name, name_type, language, region, authorship, source, sort_order";
inline constexpr std::string_view TOPIC_CONTENT_COLUMNS = "SELECT topic_id, html, updated_at";
inline constexpr std::string_view REFERENCE_COLUMNS = "SELECT r.id, r.citation, r.doi, r.url, r.year";
inline constexpr std::string_view OCCURRENCE_COLUMNS =
    "SELECT id, taxon_id, basis_of_record, event_date, locality, province, country_code, latitude, longitude, "
    "recorded_by, catalog_number, remarks, source";
inline constexpr std::string_view TAXON_STATUS_COLUMNS =
    "SELECT p106_no, p106_name, p106_local, p106_via, cites_appendix, cites_name, cites_via, iucn_source, "
    "data_version, checked_at";
inline constexpr std::string_view MEDIA_LINK_COLUMNS =
    "SELECT l.id, l.media_id, l.taxon_id, l.topic_id, l.term_id, l.caption_override, l.is_primary, l.sort_order, ";
inline constexpr std::string_view GLOSSARY_TERM_COLUMNS =
    "SELECT g.id, g.set_id, g.term, g.definition, g.alias_of, a.term, g.needs_review, g.excluded, g.no_link";

// ---- row mappers ----
// `*_from_row` read the current row (starting at column `first`);
// `*_row_next` step the statement first and give none after the last row.

Result<Taxon> taxon_from_row(const db::Stmt& st);
Result<Occurrence> occurrence_from_row(const db::Stmt& st, int first = 0);
Result<Media> media_from_row(const db::Stmt& st, int first = 0);
Result<TaxonStatus> taxon_status_from_row(const db::Stmt& st);

Result<std::optional<AltName>> alt_name_row_next(db::Stmt& st);
Result<std::optional<Topic>> topic_row_next(db::Stmt& st);
Result<std::optional<TopicContent>> topic_content_row_next(db::Stmt& st);
Result<std::optional<Reference>> reference_row_next(db::Stmt& st);
Result<std::optional<MediaLink>> media_link_row_next(db::Stmt& st);
Result<std::optional<GlossaryTerm>> glossary_term_row_next(db::Stmt& st);
// id, name, count; the colour is left empty.
Result<std::optional<NamedCount>> named_count_row_next(db::Stmt& st);
// id, name, colour, count.
Result<std::optional<NamedCount>> named_count_color_row_next(db::Stmt& st);

// Every remaining row of a statement through a `*_row_next` mapper; the first
// failing row fails the whole list.
template <class Next>
auto rows_collect(db::Stmt& st, Next next) -> Result<std::vector<typename std::remove_cvref_t<
                                                 decltype(*next(st).value())>>> {
    using T = std::remove_cvref_t<decltype(*next(st).value())>;
    std::vector<T> out;
    for (;;) {
        auto row = next(st);
        if (!row) return fail(std::move(row).error());
        if (!*row) return out;
        out.push_back(std::move(**row));
    }
}

// Every row of a statement whose first 24 columns are MEDIA_COLUMNS.
Result<std::vector<Media>> media_rows_collect(db::Stmt& st);

// ---- JSON forms (keys in field order) ----

OrderedJson taxon_to_json(const Taxon& t);
OrderedJson alt_name_to_json(const AltName& a);
OrderedJson topic_to_json(const Topic& t);
OrderedJson topic_content_to_json(const TopicContent& c);
OrderedJson reference_to_json(const Reference& r);
OrderedJson occurrence_to_json(const Occurrence& o);
OrderedJson occurrences_to_json(const std::vector<Occurrence>& list);
OrderedJson taxon_status_to_json(const TaxonStatus& s);
OrderedJson lineage_entry_to_json(const LineageEntry& e);
OrderedJson media_to_json(const Media& m);
OrderedJson media_link_to_json(const MediaLink& l);
OrderedJson glossary_term_to_json(const GlossaryTerm& g);
OrderedJson named_count_to_json(const NamedCount& n);

// The topic list as one compact JSON array text ("[]" when empty).
std::string topic_serialize(const std::vector<Topic>& topics);

// Reading records sent back by the interface. A missing key keeps the
// field's empty value, unknown keys are ignored, null means absent for an
// optional field; a value of the wrong JSON type fails with a message that
// names the key and the record ("struct Taxon").
Result<Taxon> taxon_from_json(const Json& j);
Result<AltName> alt_name_from_json(const Json& j);
Result<Topic> topic_from_json(const Json& j);
Result<Reference> reference_from_json(const Json& j);
Result<Occurrence> occurrence_from_json(const Json& j);
Result<Media> media_from_json(const Json& j);
Result<GlossaryTerm> glossary_term_from_json(const Json& j);
// The media library's name for the same reader (argument `m` of media_update).
inline Result<Media> media_deserialize(const Json& j) { return media_from_json(j); }

// The hook the IPC argument reader finds by argument-dependent lookup, so
// `args.record<Taxon>("t")` decodes with the rules above. (Not named
// from_json: nlohmann would find that by ADL and drop the failure.)
Status read_json(const Json& j, Taxon& out);
Status read_json(const Json& j, AltName& out);
Status read_json(const Json& j, Topic& out);
Status read_json(const Json& j, Reference& out);
Status read_json(const Json& j, Occurrence& out);
Status read_json(const Json& j, Media& out);
Status read_json(const Json& j, GlossaryTerm& out);

// nlohmann conversions, so that records and vectors of them can be assigned
// to JSON values directly.
#define TK_RECORD_JSON_ADL_(Type, fn)                                         \
    inline void to_json(OrderedJson& j, const Type& v) { j = fn(v); }         \
    inline void to_json(Json& j, const Type& v) { j = Json(fn(v)); }
TK_RECORD_JSON_ADL_(Taxon, taxon_to_json)
TK_RECORD_JSON_ADL_(AltName, alt_name_to_json)
TK_RECORD_JSON_ADL_(Topic, topic_to_json)
TK_RECORD_JSON_ADL_(TopicContent, topic_content_to_json)
TK_RECORD_JSON_ADL_(Reference, reference_to_json)
TK_RECORD_JSON_ADL_(Occurrence, occurrence_to_json)
TK_RECORD_JSON_ADL_(TaxonStatus, taxon_status_to_json)
TK_RECORD_JSON_ADL_(LineageEntry, lineage_entry_to_json)
TK_RECORD_JSON_ADL_(Media, media_to_json)
TK_RECORD_JSON_ADL_(MediaLink, media_link_to_json)
TK_RECORD_JSON_ADL_(GlossaryTerm, glossary_term_to_json)
TK_RECORD_JSON_ADL_(NamedCount, named_count_to_json)
#undef TK_RECORD_JSON_ADL_

}  // namespace tk
