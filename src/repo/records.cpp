// Row mappers and JSON forms of the shared records. Each mapper reads its
// columns in the order of the record's column list; the JSON writers keep the
// record's field order, and the JSON readers are the lenient-but-typed form
// the interface relies on when it sends a record back.
#include "repo/records.h"

#include <cmath>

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

// A JSON number for a finite real, null otherwise (JSON has no NaN).
template <class J>
J opt_real_json(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return nullptr;
    return *v;
}

template <class J, class T>
J opt_json(const std::optional<T>& v) {
    if (!v) return nullptr;
    return *v;
}

}  // namespace

// ---- row mappers ----

Result<Taxon> taxon_from_row(const db::Stmt& st) {
    Taxon t;
    TK_ASSIGN(t.id, st.int64(0));
    TK_ASSIGN(t.parent_id, st.opt_int64(1));
    TK_ASSIGN(t.rank, st.text(2));
    TK_ASSIGN(t.scientific_name, st.text(3));
    TK_ASSIGN(t.authorship, st.text(4));
    TK_ASSIGN(t.genus, st.text(5));
    TK_ASSIGN(t.specific_epithet, st.text(6));
    TK_ASSIGN(t.infraspecific_epithet, st.text(7));
    TK_ASSIGN(t.kingdom, st.text(8));
    TK_ASSIGN(t.phylum, st.text(9));
    TK_ASSIGN(t.class_, st.text(10));
    TK_ASSIGN(t.order, st.text(11));
    TK_ASSIGN(t.family, st.text(12));
    TK_ASSIGN(t.taxonomic_status, st.text(13));
    TK_ASSIGN(t.name_check_status, st.text(14));
    TK_ASSIGN(t.name_check_source, st.text(15));
    TK_ASSIGN(t.name_checked_at, st.opt_text(16));
    TK_ASSIGN(t.powo_id, st.text(17));
    TK_ASSIGN(t.ipni_id, st.text(18));
    TK_ASSIGN(t.gbif_key, st.text(19));
    TK_ASSIGN(t.worms_id, st.text(20));
    TK_ASSIGN(t.col_id, st.text(21));
    TK_ASSIGN(t.iucn_category, st.text(22));
    TK_ASSIGN(t.author, st.text(23));
    TK_ASSIGN(t.description, st.text(24));
    TK_ASSIGN(t.notes, st.text(25));
    TK_ASSIGN(t.needs_review, st.boolean(26));
    TK_ASSIGN(t.excluded, st.boolean(27));
    TK_ASSIGN(t.sort_order, st.int64(28));
    TK_ASSIGN(t.created_at, st.text(29));
    TK_ASSIGN(t.updated_at, st.text(30));
    return t;
}

Result<Occurrence> occurrence_from_row(const db::Stmt& st, int c) {
    Occurrence o;
    TK_ASSIGN(o.id, st.int64(c + 0));
    TK_ASSIGN(o.taxon_id, st.int64(c + 1));
    TK_ASSIGN(o.basis_of_record, st.text(c + 2));
    TK_ASSIGN(o.event_date, st.text(c + 3));
    TK_ASSIGN(o.locality, st.text(c + 4));
    TK_ASSIGN(o.province, st.text(c + 5));
    TK_ASSIGN(o.country_code, st.text(c + 6));
    TK_ASSIGN(o.latitude, st.opt_real(c + 7));
    TK_ASSIGN(o.longitude, st.opt_real(c + 8));
    TK_ASSIGN(o.recorded_by, st.text(c + 9));
    TK_ASSIGN(o.catalog_number, st.text(c + 10));
    TK_ASSIGN(o.remarks, st.text(c + 11));
    TK_ASSIGN(o.source, st.text(c + 12));
    return o;
}

Result<Media> media_from_row(const db::Stmt& st, int c) {
    Media m;
    TK_ASSIGN(m.id, st.int64(c + 0));
    TK_ASSIGN(m.category_id, st.opt_int64(c + 1));
    TK_ASSIGN(m.file_path, st.text(c + 2));
    TK_ASSIGN(m.original_name, st.text(c + 3));
    TK_ASSIGN(m.media_type, st.text(c + 4));
    TK_ASSIGN(m.mime, st.text(c + 5));
    TK_ASSIGN(m.sha256, st.text(c + 6));
    TK_ASSIGN(m.size_bytes, st.int64(c + 7));
    TK_ASSIGN(m.width, st.int64(c + 8));
    TK_ASSIGN(m.height, st.int64(c + 9));
    TK_ASSIGN(m.caption, st.text(c + 10));
    TK_ASSIGN(m.creator, st.text(c + 11));
    TK_ASSIGN(m.license, st.text(c + 12));
    TK_ASSIGN(m.rights_holder, st.text(c + 13));
    TK_ASSIGN(m.source_url, st.text(c + 14));
    TK_ASSIGN(m.taken_at, st.text(c + 15));
    TK_ASSIGN(m.latitude, st.opt_real(c + 16));
    TK_ASSIGN(m.longitude, st.opt_real(c + 17));
    TK_ASSIGN(m.notes, st.text(c + 18));
    TK_ASSIGN(m.watermark, st.text(c + 19));
    TK_ASSIGN(m.needs_review, st.boolean(c + 20));
    TK_ASSIGN(m.excluded, st.boolean(c + 21));
    TK_ASSIGN(m.created_at, st.text(c + 22));
    TK_ASSIGN(m.usage_count, st.int64(c + 23));
    return m;
}

Result<TaxonStatus> taxon_status_from_row(const db::Stmt& st) {
    TaxonStatus s;
    TK_ASSIGN(s.p106_no, st.opt_int64(0));
    TK_ASSIGN(s.p106_name, st.text(1));
    TK_ASSIGN(s.p106_local, st.text(2));
    TK_ASSIGN(s.p106_via, st.text(3));
    TK_ASSIGN(s.cites_appendix, st.text(4));
    TK_ASSIGN(s.cites_name, st.text(5));
    TK_ASSIGN(s.cites_via, st.text(6));
    TK_ASSIGN(s.iucn_source, st.text(7));
    TK_ASSIGN(s.data_version, st.text(8));
    TK_ASSIGN(s.checked_at, st.text(9));
    return s;
}

Result<std::optional<AltName>> alt_name_row_next(db::Stmt& st) {
    return next_row<AltName>(st, [](const db::Stmt& s) -> Result<AltName> {
        AltName a;
        TK_ASSIGN(a.id, s.int64(0));
        TK_ASSIGN(a.taxon_id, s.int64(1));
        TK_ASSIGN(a.name, s.text(2));
        TK_ASSIGN(a.name_type, s.text(3));
        TK_ASSIGN(a.language, s.text(4));
        TK_ASSIGN(a.region, s.text(5));
        TK_ASSIGN(a.authorship, s.text(6));
        TK_ASSIGN(a.source, s.text(7));
        TK_ASSIGN(a.sort_order, s.int64(8));
        return a;
    });
}

Result<std::optional<Topic>> topic_row_next(db::Stmt& st) {
    return next_row<Topic>(st, [](const db::Stmt& s) -> Result<Topic> {
        Topic t;
        TK_ASSIGN(t.id, s.int64(0));
        TK_ASSIGN(t.title, s.text(1));
        TK_ASSIGN(t.group_name, s.text(2));
        TK_ASSIGN(t.field_type, s.text(3));
        TK_ASSIGN(t.choices, s.text(4));
        TK_ASSIGN(t.dwc_term, s.text(5));
        TK_ASSIGN(t.color, s.text(6));
        TK_ASSIGN(t.hide_heading, s.boolean(7));
        TK_ASSIGN(t.excluded, s.boolean(8));
        TK_ASSIGN(t.sort_order, s.int64(9));
        TK_ASSIGN(t.filled_count, s.int64(10));
        return t;
    });
}

Result<std::optional<TopicContent>> topic_content_row_next(db::Stmt& st) {
    return next_row<TopicContent>(st, [](const db::Stmt& s) -> Result<TopicContent> {
        TopicContent c;
        TK_ASSIGN(c.topic_id, s.int64(0));
        TK_ASSIGN(c.html, s.text(1));
        TK_ASSIGN(c.updated_at, s.opt_text(2));
        return c;
    });
}

Result<std::optional<Reference>> reference_row_next(db::Stmt& st) {
    return next_row<Reference>(st, [](const db::Stmt& s) -> Result<Reference> {
        Reference r;
        TK_ASSIGN(r.id, s.int64(0));
        TK_ASSIGN(r.citation, s.text(1));
        TK_ASSIGN(r.doi, s.text(2));
        TK_ASSIGN(r.url, s.text(3));
        TK_ASSIGN(r.year, s.text(4));
        return r;
    });
}

Result<std::optional<MediaLink>> media_link_row_next(db::Stmt& st) {
    return next_row<MediaLink>(st, [](const db::Stmt& s) -> Result<MediaLink> {
        MediaLink l;
        TK_ASSIGN(l.id, s.int64(0));
        TK_ASSIGN(l.media_id, s.int64(1));
        TK_ASSIGN(l.taxon_id, s.opt_int64(2));
        TK_ASSIGN(l.topic_id, s.opt_int64(3));
        TK_ASSIGN(l.term_id, s.opt_int64(4));
        TK_ASSIGN(l.caption_override, s.opt_text(5));
        TK_ASSIGN(l.is_primary, s.boolean(6));
        TK_ASSIGN(l.sort_order, s.int64(7));
        TK_ASSIGN(l.media, media_from_row(s, 8));
        return l;
    });
}

Result<std::optional<GlossaryTerm>> glossary_term_row_next(db::Stmt& st) {
    return next_row<GlossaryTerm>(st, [](const db::Stmt& s) -> Result<GlossaryTerm> {
        GlossaryTerm g;
        TK_ASSIGN(g.id, s.int64(0));
        TK_ASSIGN(g.set_id, s.int64(1));
        TK_ASSIGN(g.term, s.text(2));
        TK_ASSIGN(g.definition, s.text(3));
        TK_ASSIGN(g.alias_of, s.opt_int64(4));
        TK_ASSIGN(g.alias_term, s.opt_text(5));
        TK_ASSIGN(g.needs_review, s.boolean(6));
        TK_ASSIGN(g.excluded, s.boolean(7));
        TK_ASSIGN(g.no_link, s.boolean(8));
        return g;
    });
}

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
    return rows_collect(st, [](db::Stmt& s) { return next_row<Media>(s, [](const db::Stmt& r) { return media_from_row(r); }); });
}

// ---- JSON writers ----

OrderedJson taxon_to_json(const Taxon& t) {
    OrderedJson j = OrderedJson::object();
    j["id"] = t.id;
    j["parentId"] = opt_json<OrderedJson>(t.parent_id);
    j["rank"] = t.rank;
    j["scientificName"] = t.scientific_name;
    j["authorship"] = t.authorship;
    j["genus"] = t.genus;
    j["specificEpithet"] = t.specific_epithet;
    j["infraspecificEpithet"] = t.infraspecific_epithet;
    j["kingdom"] = t.kingdom;
    j["phylum"] = t.phylum;
    j["class"] = t.class_;
    j["order"] = t.order;
    j["family"] = t.family;
    j["taxonomicStatus"] = t.taxonomic_status;
    j["nameCheckStatus"] = t.name_check_status;
    j["nameCheckSource"] = t.name_check_source;
    j["nameCheckedAt"] = opt_json<OrderedJson>(t.name_checked_at);
    j["powoId"] = t.powo_id;
    j["ipniId"] = t.ipni_id;
    j["gbifKey"] = t.gbif_key;
    j["wormsId"] = t.worms_id;
    j["colId"] = t.col_id;
    j["iucnCategory"] = t.iucn_category;
    j["author"] = t.author;
    j["description"] = t.description;
    j["notes"] = t.notes;
    j["needsReview"] = t.needs_review;
    j["excluded"] = t.excluded;
    j["sortOrder"] = t.sort_order;
    j["createdAt"] = t.created_at;
    j["updatedAt"] = t.updated_at;
    return j;
}

OrderedJson alt_name_to_json(const AltName& a) {
    OrderedJson j = OrderedJson::object();
    j["id"] = a.id;
    j["taxonId"] = a.taxon_id;
    j["name"] = a.name;
    j["nameType"] = a.name_type;
    j["language"] = a.language;
    j["region"] = a.region;
    j["authorship"] = a.authorship;
    j["source"] = a.source;
    j["sortOrder"] = a.sort_order;
    return j;
}

OrderedJson topic_to_json(const Topic& t) {
    OrderedJson j = OrderedJson::object();
    j["id"] = t.id;
    j["title"] = t.title;
    j["groupName"] = t.group_name;
    j["fieldType"] = t.field_type;
    j["choices"] = t.choices;
    j["dwcTerm"] = t.dwc_term;
    j["color"] = t.color;
    j["hideHeading"] = t.hide_heading;
    j["excluded"] = t.excluded;
    j["sortOrder"] = t.sort_order;
    j["filledCount"] = t.filled_count;
    return j;
}

OrderedJson topic_content_to_json(const TopicContent& c) {
    OrderedJson j = OrderedJson::object();
    j["topicId"] = c.topic_id;
    j["html"] = c.html;
    j["updatedAt"] = opt_json<OrderedJson>(c.updated_at);
    return j;
}

OrderedJson reference_to_json(const Reference& r) {
    OrderedJson j = OrderedJson::object();
    j["id"] = r.id;
    j["citation"] = r.citation;
    j["doi"] = r.doi;
    j["url"] = r.url;
    j["year"] = r.year;
    return j;
}

OrderedJson occurrence_to_json(const Occurrence& o) {
    OrderedJson j = OrderedJson::object();
    j["id"] = o.id;
    j["taxonId"] = o.taxon_id;
    j["basisOfRecord"] = o.basis_of_record;
    j["eventDate"] = o.event_date;
    j["locality"] = o.locality;
    j["province"] = o.province;
    j["countryCode"] = o.country_code;
    j["latitude"] = opt_real_json<OrderedJson>(o.latitude);
    j["longitude"] = opt_real_json<OrderedJson>(o.longitude);
    j["recordedBy"] = o.recorded_by;
    j["catalogNumber"] = o.catalog_number;
    j["remarks"] = o.remarks;
    j["source"] = o.source;
    return j;
}

OrderedJson occurrences_to_json(const std::vector<Occurrence>& list) {
    OrderedJson arr = OrderedJson::array();
    for (const auto& o : list) arr.push_back(occurrence_to_json(o));
    return arr;
}

OrderedJson taxon_status_to_json(const TaxonStatus& s) {
    OrderedJson j = OrderedJson::object();
    j["p106No"] = opt_json<OrderedJson>(s.p106_no);
    j["p106Name"] = s.p106_name;
    j["p106Local"] = s.p106_local;
    j["p106Via"] = s.p106_via;
    j["citesAppendix"] = s.cites_appendix;
    j["citesName"] = s.cites_name;
    j["citesVia"] = s.cites_via;
    j["iucnSource"] = s.iucn_source;
    j["dataVersion"] = s.data_version;
    j["checkedAt"] = s.checked_at;
    return j;
}

OrderedJson lineage_entry_to_json(const LineageEntry& e) {
    OrderedJson j = OrderedJson::object();
    j["id"] = e.id;
    j["name"] = e.name;
    j["rank"] = e.rank;
    return j;
}

OrderedJson media_to_json(const Media& m) {
    OrderedJson j = OrderedJson::object();
    j["id"] = m.id;
    j["categoryId"] = opt_json<OrderedJson>(m.category_id);
    j["filePath"] = m.file_path;
    j["originalName"] = m.original_name;
    j["mediaType"] = m.media_type;
    j["mime"] = m.mime;
    j["sha256"] = m.sha256;
    j["sizeBytes"] = m.size_bytes;
    j["width"] = m.width;
    j["height"] = m.height;
    j["caption"] = m.caption;
    j["creator"] = m.creator;
    j["license"] = m.license;
    j["rightsHolder"] = m.rights_holder;
    j["sourceUrl"] = m.source_url;
    j["takenAt"] = m.taken_at;
    j["latitude"] = opt_real_json<OrderedJson>(m.latitude);
    j["longitude"] = opt_real_json<OrderedJson>(m.longitude);
    j["notes"] = m.notes;
    j["watermark"] = m.watermark;
    j["needsReview"] = m.needs_review;
    j["excluded"] = m.excluded;
    j["createdAt"] = m.created_at;
    j["usageCount"] = m.usage_count;
    return j;
}

OrderedJson media_link_to_json(const MediaLink& l) {
    OrderedJson j = OrderedJson::object();
    j["id"] = l.id;
    j["mediaId"] = l.media_id;
    j["taxonId"] = opt_json<OrderedJson>(l.taxon_id);
    j["topicId"] = opt_json<OrderedJson>(l.topic_id);
    j["termId"] = opt_json<OrderedJson>(l.term_id);
    j["captionOverride"] = opt_json<OrderedJson>(l.caption_override);
    j["isPrimary"] = l.is_primary;
    j["sortOrder"] = l.sort_order;
    j["media"] = l.media ? media_to_json(*l.media) : OrderedJson(nullptr);
    return j;
}

OrderedJson glossary_term_to_json(const GlossaryTerm& g) {
    OrderedJson j = OrderedJson::object();
    j["id"] = g.id;
    j["setId"] = g.set_id;
    j["term"] = g.term;
    j["definition"] = g.definition;
    j["aliasOf"] = opt_json<OrderedJson>(g.alias_of);
    j["aliasTerm"] = opt_json<OrderedJson>(g.alias_term);
    j["needsReview"] = g.needs_review;
    j["excluded"] = g.excluded;
    j["noLink"] = g.no_link;
    return j;
}

OrderedJson named_count_to_json(const NamedCount& n) {
    OrderedJson j = OrderedJson::object();
    j["id"] = n.id;
    j["name"] = n.name;
    j["count"] = n.count;
    j["color"] = n.color;
    return j;
}

std::string topic_serialize(const std::vector<Topic>& topics) {
    OrderedJson arr = OrderedJson::array();
    for (const auto& t : topics) arr.push_back(topic_to_json(t));
    return json_dump(arr);
}

// ---- JSON readers ----

Result<Taxon> taxon_from_json(const Json& j) {
    Taxon t;
    JsonFields r(j, "Taxon");
    r.read("id", t.id);
    r.read("parentId", t.parent_id);
    r.read("rank", t.rank);
    r.read("scientificName", t.scientific_name);
    r.read("authorship", t.authorship);
    r.read("genus", t.genus);
    r.read("specificEpithet", t.specific_epithet);
    r.read("infraspecificEpithet", t.infraspecific_epithet);
    r.read("kingdom", t.kingdom);
    r.read("phylum", t.phylum);
    r.read("class", t.class_);
    r.read("order", t.order);
    r.read("family", t.family);
    r.read("taxonomicStatus", t.taxonomic_status);
    r.read("nameCheckStatus", t.name_check_status);
    r.read("nameCheckSource", t.name_check_source);
    r.read("nameCheckedAt", t.name_checked_at);
    r.read("powoId", t.powo_id);
    r.read("ipniId", t.ipni_id);
    r.read("gbifKey", t.gbif_key);
    r.read("wormsId", t.worms_id);
    r.read("colId", t.col_id);
    r.read("iucnCategory", t.iucn_category);
    r.read("author", t.author);
    r.read("description", t.description);
    r.read("notes", t.notes);
    r.read("needsReview", t.needs_review);
    r.read("excluded", t.excluded);
    r.read("sortOrder", t.sort_order);
    r.read("createdAt", t.created_at);
    r.read("updatedAt", t.updated_at);
    return r.finish(std::move(t));
}

Result<AltName> alt_name_from_json(const Json& j) {
    AltName a;
    JsonFields r(j, "AltName");
    r.read("id", a.id);
    r.read("taxonId", a.taxon_id);
    r.read("name", a.name);
    r.read("nameType", a.name_type);
    r.read("language", a.language);
    r.read("region", a.region);
    r.read("authorship", a.authorship);
    r.read("source", a.source);
    r.read("sortOrder", a.sort_order);
    return r.finish(std::move(a));
}

Result<Topic> topic_from_json(const Json& j) {
    Topic t;
    JsonFields r(j, "Topic");
    r.read("id", t.id);
    r.read("title", t.title);
    r.read("groupName", t.group_name);
    r.read("fieldType", t.field_type);
    r.read("choices", t.choices);
    r.read("dwcTerm", t.dwc_term);
    r.read("color", t.color);
    r.read("hideHeading", t.hide_heading);
    r.read("excluded", t.excluded);
    r.read("sortOrder", t.sort_order);
    r.read("filledCount", t.filled_count);
    return r.finish(std::move(t));
}

Result<Reference> reference_from_json(const Json& j) {
    Reference x;
    JsonFields r(j, "Reference");
    r.read("id", x.id);
    r.read("citation", x.citation);
    r.read("doi", x.doi);
    r.read("url", x.url);
    r.read("year", x.year);
    return r.finish(std::move(x));
}

Result<Occurrence> occurrence_from_json(const Json& j) {
    Occurrence o;
    JsonFields r(j, "Occurrence");
    r.read("id", o.id);
    r.read("taxonId", o.taxon_id);
    r.read("basisOfRecord", o.basis_of_record);
    r.read("eventDate", o.event_date);
    r.read("locality", o.locality);
    r.read("province", o.province);
    r.read("countryCode", o.country_code);
    r.read("latitude", o.latitude);
    r.read("longitude", o.longitude);
    r.read("recordedBy", o.recorded_by);
    r.read("catalogNumber", o.catalog_number);
    r.read("remarks", o.remarks);
    r.read("source", o.source);
    return r.finish(std::move(o));
}

Result<Media> media_from_json(const Json& j) {
    Media m;
    JsonFields r(j, "Media");
    r.read("id", m.id);
    r.read("categoryId", m.category_id);
    r.read("filePath", m.file_path);
    r.read("originalName", m.original_name);
    r.read("mediaType", m.media_type);
    r.read("mime", m.mime);
    r.read("sha256", m.sha256);
    r.read("sizeBytes", m.size_bytes);
    r.read("width", m.width);
    r.read("height", m.height);
    r.read("caption", m.caption);
    r.read("creator", m.creator);
    r.read("license", m.license);
    r.read("rightsHolder", m.rights_holder);
    r.read("sourceUrl", m.source_url);
    r.read("takenAt", m.taken_at);
    r.read("latitude", m.latitude);
    r.read("longitude", m.longitude);
    r.read("notes", m.notes);
    r.read("watermark", m.watermark);
    r.read("needsReview", m.needs_review);
    r.read("excluded", m.excluded);
    r.read("createdAt", m.created_at);
    r.read("usageCount", m.usage_count);
    return r.finish(std::move(m));
}

Result<GlossaryTerm> glossary_term_from_json(const Json& j) {
    GlossaryTerm g;
    JsonFields r(j, "GlossaryTerm");
    r.read("id", g.id);
    r.read("setId", g.set_id);
    r.read("term", g.term);
    r.read("definition", g.definition);
    r.read("aliasOf", g.alias_of);
    r.read("aliasTerm", g.alias_term);
    r.read("needsReview", g.needs_review);
    r.read("excluded", g.excluded);
    r.read("noLink", g.no_link);
    return r.finish(std::move(g));
}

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
