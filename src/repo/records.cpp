// Row mappers and JSON forms of the shared records, each walking the
// record's one field list (record_lists.h).
#include "repo/records.h"

#include <fmt/format.h>

#include "db/record_row.h"
#include "repo/record_lists.h"

namespace tk {

namespace {

// Steps `st`; none after the last row, otherwise the mapped row.
template <class T, class Map>
Result<std::optional<T>> next_row(db::Stmt& st, Map map) {
    // Each call moves the statement forward by one row, so a row has to be used up before the next
    // call. A failed step leaves here as an error, which keeps it distinct from the normal end of
    // the rows.
    TK_ASSIGN(bool has_row, st.step());
    // An empty optional inside a successful result is the end mark that `rows_collect` stops on.
    if (!has_row) return std::optional<T>{};
    TK_ASSIGN(T value, map(st));
    return std::optional<T>(std::move(value));
}

// Building the lists as namespace constants lets the lambdas below use them without a capture and
// lets the row, JSON output and JSON input functions of a record share the very same list.
constexpr auto kTaxonFields = record_fields(std::type_identity<Taxon>{});
constexpr auto kAltNameFields = record_fields(std::type_identity<AltName>{});
constexpr auto kTopicFields = record_fields(std::type_identity<Topic>{});
constexpr auto kTopicContentFields = record_fields(std::type_identity<TopicContent>{});
constexpr auto kReferenceFields = record_fields(std::type_identity<Reference>{});
constexpr auto kOccurrenceFields = record_fields(std::type_identity<Occurrence>{});
constexpr auto kTaxonStatusFields = record_fields(std::type_identity<TaxonStatus>{});
constexpr auto kLineageEntryFields = record_fields(std::type_identity<LineageEntry>{});
constexpr auto kMediaFields = record_fields(std::type_identity<Media>{});
// Comes from a separately named function because these pairs are only part of the link; its
// callers have to add the media record themselves.
constexpr auto kMediaLinkFields = media_link_row_fields();
constexpr auto kGlossaryTermFields = record_fields(std::type_identity<GlossaryTerm>{});
constexpr auto kNamedCountFields = record_fields(std::type_identity<NamedCount>{});

}  // namespace

// ---- row mappers ----

Result<Taxon> taxon_from_row(const db::Stmt& st) { return record_from_row<Taxon>(st, 0, kTaxonFields); }

// `first` is the column where the record begins, so the same mapper works when other columns stand
// before it: with `first` 2, the latitude is read from column 9 instead of 7.
Result<Occurrence> occurrence_from_row(const db::Stmt& st, int first) {
    return record_from_row<Occurrence>(st, first, kOccurrenceFields);
}

Result<Media> media_from_row(const db::Stmt& st, int first) { return record_from_row<Media>(st, first, kMediaFields); }

// Reads the current row without stepping, so the caller must already have stepped the statement
// onto a row.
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
    // The return type is spelled out because the body returns a plain link at its end but an error
    // from within the assignments, and the two could not be deduced to one type.
    return next_row<MediaLink>(st, [](const db::Stmt& s) -> Result<MediaLink> {
        TK_ASSIGN(MediaLink l, record_from_row<MediaLink>(s, 0, kMediaLinkFields));
        // Column 8 follows the link's own columns 0 to 7. A media part that cannot be read fails
        // the whole link, so a link that is returned has its media set.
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
    // This query has no colour column, so `color` keeps its empty default.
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
        // Here the colour comes before the count. Reading such a row with `named_count_row_next`
        // would ask for an integer where the colour text stands.
        TK_ASSIGN(n.color, s.text(2));
        TK_ASSIGN(n.count, s.int64(3));
        return n;
    });
}

Result<std::vector<Media>> media_rows_collect(db::Stmt& st) {
    // The lambda is needed because `media_from_row` has a default argument, which is lost when the
    // function itself is passed on as a callable.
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
    // Added after the listed fields, so "media" is the last key of the ordered object. The key is
    // present even without a media record, with null as its value; the explicit
    // `OrderedJson(nullptr)` gives both branches of the condition one type.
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

// Does not check coordinate ranges; `occurrence_upsert` does that before storing. A missing "id"
// leaves 0, which that function takes as a request to insert, so an update has to send the id.
Result<Occurrence> occurrence_from_json(const Json& j) { return record_from_json<Occurrence>(j, "Occurrence", kOccurrenceFields); }

// "usageCount" is in the shared list and so is read like any other key; after parsing it is the
// sender's number, not a fresh count of links.
Result<Media> media_from_json(const Json& j) { return record_from_json<Media>(j, "Media", kMediaFields); }

Result<GlossaryTerm> glossary_term_from_json(const Json& j) { return record_from_json<GlossaryTerm>(j, "GlossaryTerm", kGlossaryTermFields); }

// Each expansion defines one `read_json` overload that passes a parse error on to its caller. On
// success `out` is replaced as a whole: a key missing from the JSON gives the field's default, not
// the value `out` held before.
#define TK_FROM_JSON_OVERLOAD_(Type, fn)           \
    Status read_json(const Json& j, Type& out) { \
        TK_ASSIGN(out, fn(j));                     \
        return {};                                 \
    }
// The expansions have to stay inside namespace `tk`, where the record types live, or
// argument-dependent lookup would not find them. A record type that gains a reader needs a line
// here as well as its declaration in records.h.
TK_FROM_JSON_OVERLOAD_(Taxon, taxon_from_json)
TK_FROM_JSON_OVERLOAD_(AltName, alt_name_from_json)
TK_FROM_JSON_OVERLOAD_(Topic, topic_from_json)
TK_FROM_JSON_OVERLOAD_(Reference, reference_from_json)
TK_FROM_JSON_OVERLOAD_(Occurrence, occurrence_from_json)
TK_FROM_JSON_OVERLOAD_(Media, media_from_json)
TK_FROM_JSON_OVERLOAD_(GlossaryTerm, glossary_term_from_json)
#undef TK_FROM_JSON_OVERLOAD_

}  // namespace tk
