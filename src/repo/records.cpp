// Row mappers and JSON forms of the shared records. Each record has one
// field list: its fields in column order with their JSON keys. The row
// mapper, the JSON writer and the JSON reader all walk that list, so a new
// field is one line and the three can never disagree on order.
#include "repo/records.h"

#include <cmath>
#include <tuple>

#include <fmt/format.h>

namespace tk {

namespace {

// Steps `st`; none after the last row, otherwise the mapped row.
template <class T, class Map>
Result<std::optional<T>> next_row(db::Stmt& st, Map map) {
    TK_ASSIGN(bool has_row, st.step());
    if (!has_row) return std::optional<T>{};
    TK_ASSIGN(T value, map(st));
    return std::optional<T>(std::move(value));
}

// One field of a record: its JSON key and where it lives in the struct.
template <class R, class T>
struct Field {
    const char* key;
    T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(const char* key, T R::*member) {
    return {key, member};
}

// The strict column reader for a field's type.
template <class T>
Result<T> column_as(const db::Stmt& st, int index) {
    if constexpr (std::is_same_v<T, int64_t>) return st.int64(index);
    else if constexpr (std::is_same_v<T, std::optional<int64_t>>) return st.opt_int64(index);
    else if constexpr (std::is_same_v<T, bool>) return st.boolean(index);
    else if constexpr (std::is_same_v<T, std::string>) return st.text(index);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return st.opt_text(index);
    else if constexpr (std::is_same_v<T, std::optional<double>>) return st.opt_real(index);
    else static_assert(sizeof(T) == 0, "no column reader for this field type");
}

// A JSON number for a finite real, null otherwise (JSON has no NaN).
OrderedJson field_json(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return nullptr;
    return *v;
}

template <class T>
OrderedJson field_json(const std::optional<T>& v) {
    if (!v) return nullptr;
    return *v;
}

template <class T>
OrderedJson field_json(const T& v) {
    return v;
}

// Reads the columns first, first + 1, ... into the fields in list order; the
// first value that does not convert fails the row.
template <class R, class Fields>
Result<R> record_from_row(const db::Stmt& st, int first, const Fields& fields) {
    R r{};
    std::optional<Error> error;
    int column = first;
    std::apply(
        [&](const auto&... f) {
            (... && [&](const auto& one) {
                auto v = column_as<std::remove_cvref_t<decltype(r.*(one.member))>>(st, column++);
                if (!v) {
                    error = std::move(v).error();
                    return false;
                }
                r.*(one.member) = std::move(*v);
                return true;
            }(f));
        },
        fields);
    if (error) return fail(std::move(*error));
    return r;
}

template <class R, class Fields>
OrderedJson record_to_json(const R& r, const Fields& fields) {
    OrderedJson j = OrderedJson::object();
    std::apply([&](const auto&... f) { ((j[f.key] = field_json(r.*(f.member))), ...); }, fields);
    return j;
}

template <class R, class Fields>
Result<R> record_from_json(const Json& j, const char* record, const Fields& fields) {
    R r{};
    JsonFields in(j, record);
    std::apply([&](const auto&... f) { (in.read(f.key, r.*(f.member)), ...); }, fields);
    return in.finish(std::move(r));
}

// ---- field lists, in column order ----
constexpr auto kTaxonFields = std::make_tuple(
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

constexpr auto kAltNameFields = std::make_tuple(
    field("id", &AltName::id),
    field("taxonId", &AltName::taxon_id),
    field("name", &AltName::name),
    field("nameType", &AltName::name_type),
    field("language", &AltName::language),
    field("region", &AltName::region),
    field("authorship", &AltName::authorship),
    field("source", &AltName::source),
    field("sortOrder", &AltName::sort_order));

constexpr auto kTopicFields = std::make_tuple(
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

constexpr auto kTopicContentFields = std::make_tuple(
    field("topicId", &TopicContent::topic_id),
    field("html", &TopicContent::html),
    field("updatedAt", &TopicContent::updated_at));

constexpr auto kReferenceFields = std::make_tuple(
    field("id", &Reference::id),
    field("citation", &Reference::citation),
    field("doi", &Reference::doi),
    field("url", &Reference::url),
    field("year", &Reference::year));

constexpr auto kOccurrenceFields = std::make_tuple(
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

constexpr auto kTaxonStatusFields = std::make_tuple(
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

constexpr auto kLineageEntryFields = std::make_tuple(
    field("id", &LineageEntry::id),
    field("name", &LineageEntry::name),
    field("rank", &LineageEntry::rank));

constexpr auto kMediaFields = std::make_tuple(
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

// The link's own columns 0 to 7; the media record follows from column 8.
constexpr auto kMediaLinkFields = std::make_tuple(
    field("id", &MediaLink::id),
    field("mediaId", &MediaLink::media_id),
    field("taxonId", &MediaLink::taxon_id),
    field("topicId", &MediaLink::topic_id),
    field("termId", &MediaLink::term_id),
    field("captionOverride", &MediaLink::caption_override),
    field("isPrimary", &MediaLink::is_primary),
    field("sortOrder", &MediaLink::sort_order));

constexpr auto kGlossaryTermFields = std::make_tuple(
    field("id", &GlossaryTerm::id),
    field("setId", &GlossaryTerm::set_id),
    field("term", &GlossaryTerm::term),
    field("definition", &GlossaryTerm::definition),
    field("aliasOf", &GlossaryTerm::alias_of),
    field("aliasTerm", &GlossaryTerm::alias_term),
    field("needsReview", &GlossaryTerm::needs_review),
    field("excluded", &GlossaryTerm::excluded),
    field("noLink", &GlossaryTerm::no_link));

constexpr auto kNamedCountFields = std::make_tuple(
    field("id", &NamedCount::id),
    field("name", &NamedCount::name),
    field("count", &NamedCount::count),
    field("color", &NamedCount::color));

}  // namespace

// ---- row mappers ----

Result<Taxon> taxon_from_row(const db::Stmt& st) { return record_from_row<Taxon>(st, 0, kTaxonFields); }

Result<Occurrence> occurrence_from_row(const db::Stmt& st, int first) {
    return record_from_row<Occurrence>(st, first, kOccurrenceFields);
}

Result<Media> media_from_row(const db::Stmt& st, int first) { return record_from_row<Media>(st, first, kMediaFields); }

Result<TaxonStatus> taxon_status_from_row(const db::Stmt& st) {
    return record_from_row<TaxonStatus>(st, 0, kTaxonStatusFields);
}

Result<std::optional<AltName>> alt_name_row_next(db::Stmt& st) {
    return next_row<AltName>(st, [](const db::Stmt& s) { return record_from_row<AltName>(s, 0, kAltNameFields); });
}

Result<std::optional<Topic>> topic_row_next(db::Stmt& st) {
    return next_row<Topic>(st, [](const db::Stmt& s) { return record_from_row<Topic>(s, 0, kTopicFields); });
}

Result<std::optional<TopicContent>> topic_content_row_next(db::Stmt& st) {
    return next_row<TopicContent>(
        st, [](const db::Stmt& s) { return record_from_row<TopicContent>(s, 0, kTopicContentFields); });
}

Result<std::optional<Reference>> reference_row_next(db::Stmt& st) {
    return next_row<Reference>(st,
                               [](const db::Stmt& s) { return record_from_row<Reference>(s, 0, kReferenceFields); });
}

Result<std::optional<MediaLink>> media_link_row_next(db::Stmt& st) {
    return next_row<MediaLink>(st, [](const db::Stmt& s) -> Result<MediaLink> {
        TK_ASSIGN(MediaLink l, record_from_row<MediaLink>(s, 0, kMediaLinkFields));
        TK_ASSIGN(l.media, media_from_row(s, 8));
        return l;
    });
}

Result<std::optional<GlossaryTerm>> glossary_term_row_next(db::Stmt& st) {
    return next_row<GlossaryTerm>(
        st, [](const db::Stmt& s) { return record_from_row<GlossaryTerm>(s, 0, kGlossaryTermFields); });
}

// The two named lists select their columns in different orders, so these
// two read by hand.
Result<std::optional<NamedCount>> named_count_row_next(db::Stmt& st) {
    return next_row<NamedCount>(st, [](const db::Stmt& s) -> Result<NamedCount> {
        NamedCount n;
        TK_ASSIGN(n.id, s.int64(0));
        TK_ASSIGN(n.name, s.text(1));
        TK_ASSIGN(n.count, s.int64(2));
        return n;
    });
}

Result<std::optional<NamedCount>> named_count_color_row_next(db::Stmt& st) {
    return next_row<NamedCount>(st, [](const db::Stmt& s) -> Result<NamedCount> {
        NamedCount n;
        TK_ASSIGN(n.id, s.int64(0));
        TK_ASSIGN(n.name, s.text(1));
        TK_ASSIGN(n.color, s.text(2));
        TK_ASSIGN(n.count, s.int64(3));
        return n;
    });
}

Result<std::vector<Media>> media_rows_collect(db::Stmt& st) {
    return st.collect([](const db::Stmt& q) { return media_from_row(q); });
}

// ---- JSON writers ----

OrderedJson taxon_to_json(const Taxon& v) { return record_to_json(v, kTaxonFields); }

OrderedJson alt_name_to_json(const AltName& v) { return record_to_json(v, kAltNameFields); }

OrderedJson topic_to_json(const Topic& v) { return record_to_json(v, kTopicFields); }

OrderedJson topic_content_to_json(const TopicContent& v) { return record_to_json(v, kTopicContentFields); }

OrderedJson reference_to_json(const Reference& v) { return record_to_json(v, kReferenceFields); }

OrderedJson occurrence_to_json(const Occurrence& v) { return record_to_json(v, kOccurrenceFields); }

OrderedJson occurrences_to_json(const std::vector<Occurrence>& list) { return json_array_of(list, occurrence_to_json); }

OrderedJson taxon_status_to_json(const TaxonStatus& v) { return record_to_json(v, kTaxonStatusFields); }

OrderedJson lineage_entry_to_json(const LineageEntry& v) { return record_to_json(v, kLineageEntryFields); }

OrderedJson media_to_json(const Media& v) { return record_to_json(v, kMediaFields); }

OrderedJson media_link_to_json(const MediaLink& l) {
    OrderedJson j = record_to_json(l, kMediaLinkFields);
    j["media"] = l.media ? media_to_json(*l.media) : OrderedJson(nullptr);
    return j;
}

OrderedJson glossary_term_to_json(const GlossaryTerm& v) { return record_to_json(v, kGlossaryTermFields); }

OrderedJson named_count_to_json(const NamedCount& v) { return record_to_json(v, kNamedCountFields); }

std::string topic_serialize(const std::vector<Topic>& topics) {
    return json_dump(json_array_of(topics, topic_to_json));
}

// ---- JSON readers ----

Result<Taxon> taxon_from_json(const Json& j) { return record_from_json<Taxon>(j, "Taxon", kTaxonFields); }

Result<AltName> alt_name_from_json(const Json& j) { return record_from_json<AltName>(j, "AltName", kAltNameFields); }

Result<Topic> topic_from_json(const Json& j) { return record_from_json<Topic>(j, "Topic", kTopicFields); }

Result<Reference> reference_from_json(const Json& j) { return record_from_json<Reference>(j, "Reference", kReferenceFields); }

Result<Occurrence> occurrence_from_json(const Json& j) { return record_from_json<Occurrence>(j, "Occurrence", kOccurrenceFields); }

Result<Media> media_from_json(const Json& j) { return record_from_json<Media>(j, "Media", kMediaFields); }

Result<GlossaryTerm> glossary_term_from_json(const Json& j) { return record_from_json<GlossaryTerm>(j, "GlossaryTerm", kGlossaryTermFields); }

#define TK_FROM_JSON_OVERLOAD_(Type, fn)           \
    Status read_json(const Json& j, Type& out) { \
        TK_ASSIGN(out, fn(j));                     \
        return {};                                 \
    }
TK_FROM_JSON_OVERLOAD_(Taxon, taxon_from_json)
TK_FROM_JSON_OVERLOAD_(AltName, alt_name_from_json)
TK_FROM_JSON_OVERLOAD_(Topic, topic_from_json)
TK_FROM_JSON_OVERLOAD_(Reference, reference_from_json)
TK_FROM_JSON_OVERLOAD_(Occurrence, occurrence_from_json)
TK_FROM_JSON_OVERLOAD_(Media, media_from_json)
TK_FROM_JSON_OVERLOAD_(GlossaryTerm, glossary_term_from_json)
#undef TK_FROM_JSON_OVERLOAD_

}  // namespace tk
