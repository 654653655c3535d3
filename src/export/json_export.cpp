/*
 * Turns project records into JSON text and writes it to the export file without ever holding the
 * document as a tree. json_export_write drives the run: it opens the top object, writes the
 * topics, then loads and writes one bundle at a time through entity_write and the smaller record
 * writers. They all go through one JsonStreamWriter, whose stack of open containers decides where
 * commas fall and whose stored error is looked at between taxa. Calls must nest properly: a key is
 * followed by exactly one value, and each begin has its end.
 */
#include "export/json_export.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "db/connection.h"
#include "export/export_frame.h"
#include "export/export_time.h"
#include "lib/unicode.h"
#include "media/media_paths.h"
#include "repo/topics.h"

namespace tk {

// Copies unescaped stretches in one append and breaks off only at a byte that needs an escape. For
// a"b the quote at index 1 flushes a, writes the escape and moves run to 2, and the append after
// the loop adds b.
void json_string_append(std::string& out, std::string_view s) {
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
        // be taken for control characters, which would break UTF-8 text.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: out += fmt::format("\\u00{:02x}", c);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

std::string json_real_text(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return "null";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, *v);
    std::string text(buf, r.ptr);
    // to_chars writes 106.0 as 106, which would read as an integer, so .0 is added. A text such as
    // 1e+30 already has its exponent and stays as it is.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

// The first error is kept and later bytes are dropped, so the stored error is the one that began
// the trouble and nothing is written after it.
void JsonStreamWriter::put(std::string_view bytes) {
    if (error_) return;
    if (auto r = file_.write(bytes); !r) error_ = r.error();
}

// Called before each key and value to place the comma. In {"a":1,"b":2} key a finds the flag true
// and clears it, the value 1 uses up after_key_ and adds nothing, and key b finds the flag false
// and writes the comma.
void JsonStreamWriter::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // The outermost value has no container around it and needs no comma.
    if (first_.empty()) return;
    if (!first_.back()) put(",");
    first_.back() = false;
}

// separate() must run before the push, because the comma belongs to the parent container; after
// the push it would look at the new, still empty level.
JsonStreamWriter& JsonStreamWriter::begin_object() {
    separate();
    put("{");
    first_.push_back(true);
    return *this;
}

// No separate() is needed here: the parent's flag was already cleared when this object was opened.
// The stack must not be empty, so an end without its begin is not allowed.
JsonStreamWriter& JsonStreamWriter::end_object() {
    first_.pop_back();
    put("}");
    return *this;
}

JsonStreamWriter& JsonStreamWriter::begin_array() {
    separate();
    put("[");
    first_.push_back(true);
    return *this;
}

JsonStreamWriter& JsonStreamWriter::end_array() {
    first_.pop_back();
    put("]");
    return *this;
}

// after_key_ is set last, once separate() has dealt with the comma before the key. The value that
// follows then skips its own comma and clears the flag.
JsonStreamWriter& JsonStreamWriter::key(std::string_view k) {
    separate();
    scratch_.clear();
    json_string_append(scratch_, k);
    scratch_ += ':';
    put(scratch_);
    after_key_ = true;
    return *this;
}

JsonStreamWriter& JsonStreamWriter::string(std::string_view s) {
    separate();
    scratch_.clear();
    json_string_append(scratch_, s);
    put(scratch_);
    return *this;
}

JsonStreamWriter& JsonStreamWriter::integer(int64_t v) {
    separate();
    char buf[24];
    // An int64_t takes at most 20 characters with its sign, so 24 are enough. to_chars adds no
    // terminating zero, hence the length taken from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    return *this;
}

JsonStreamWriter& JsonStreamWriter::real(std::optional<double> v) {
    separate();
    put(json_real_text(v));
    return *this;
}

JsonStreamWriter& JsonStreamWriter::boolean(bool v) {
    separate();
    put(v ? "true" : "false");
    return *this;
}

JsonStreamWriter& JsonStreamWriter::null() {
    separate();
    put("null");
    return *this;
}

// A missing value is written as null, so the member stays in the object and every record has the
// same keys.
JsonStreamWriter& JsonStreamWriter::opt_int(const std::optional<int64_t>& v) { return v ? integer(*v) : null(); }

JsonStreamWriter& JsonStreamWriter::opt_string(const std::optional<std::string>& v) {
    return v ? string(*v) : null();
}

// The text goes in unescaped and unchecked, and counts as a single value when commas are placed.
JsonStreamWriter& JsonStreamWriter::raw_value(std::string_view json) {
    separate();
    put(json);
    return *this;
}

Status JsonStreamWriter::status() const {
    if (error_) return fail(*error_);
    return {};
}

namespace {

// Writes a bare object without a key, so the caller must have written the key first, as
// entity_write does with "taxon".
void taxon_record_write(JsonStreamWriter& w, const Taxon& t) {
    w.begin_object();
    w.key("id").integer(t.id);
    w.key("parentId").opt_int(t.parent_id);
    w.key("rank").string(t.rank);
    w.key("scientificName").string(t.scientific_name);
    w.key("authorship").string(t.authorship);
    // The three name parts are worked out by export_genus_parts from the whole record, not copied
    // from one field.
    const GenusParts g = export_genus_parts(t);
    w.key("genus").string(g.genus);
    w.key("specificEpithet").string(g.specific_epithet);
    w.key("infraspecificEpithet").string(g.infraspecific_epithet);
    w.key("kingdom").string(t.kingdom);
    w.key("phylum").string(t.phylum);
    w.key("class").string(t.class_);
    w.key("order").string(t.order);
    w.key("family").string(t.family);
    w.key("taxonomicStatus").string(t.taxonomic_status);
    w.key("nameCheckStatus").string(t.name_check_status);
    w.key("nameCheckSource").string(t.name_check_source);
    w.key("nameCheckedAt").opt_string(t.name_checked_at);
    w.key("powoId").string(t.powo_id);
    w.key("ipniId").string(t.ipni_id);
    w.key("gbifKey").string(t.gbif_key);
    w.key("wormsId").string(t.worms_id);
    w.key("colId").string(t.col_id);
    w.key("iucnCategory").string(t.iucn_category);
    w.key("author").string(t.author);
    w.key("description").string(t.description);
    w.key("notes").string(t.notes);
    w.key("needsReview").boolean(t.needs_review);
    w.key("excluded").boolean(t.excluded);
    w.key("sortOrder").integer(t.sort_order);
    w.key("createdAt").string(t.created_at);
    w.key("updatedAt").string(t.updated_at);
    w.end_object();
}

// Each entry becomes a small array in the fixed order id, name, rank, so readers depend on
// position here and not on member names. Lineage and children share this form.
void triples_write(JsonStreamWriter& w, std::string_view key, const std::vector<LineageEntry>& list) {
    w.key(key).begin_array();
    for (const auto& e : list) w.begin_array().integer(e.id).string(e.name).string(e.rank).end_array();
    w.end_array();
}

void topic_write(JsonStreamWriter& w, const Topic& t) {
    w.begin_object();
    w.key("id").integer(t.id);
    w.key("title").string(t.title);
    w.key("groupName").string(t.group_name);
    w.key("fieldType").string(t.field_type);
    w.key("choices").string(t.choices);
    w.key("dwcTerm").string(t.dwc_term);
    w.key("color").string(t.color);
    w.key("hideHeading").boolean(t.hide_heading);
    w.key("excluded").boolean(t.excluded);
    w.key("sortOrder").integer(t.sort_order);
    w.key("filledCount").integer(t.filled_count);
    w.end_object();
}

// Member names are the format readers rely on, and their style differs by record: sections use
// topic_id where occurrences use taxonId. Keep each spelling when adding members.
void entity_write(JsonStreamWriter& w, const ExportEntity& e) {
    w.begin_object();
    w.key("taxon");
    taxon_record_write(w, e.taxon);
    w.key("slug").string(e.slug);
    triples_write(w, "lineage", e.lineage);
    alt_name_json_write(w, "vernacular", e.vernacular);
    alt_name_json_write(w, "synonyms", e.synonyms);
    alt_name_json_write(w, "alt_names", e.alt_names);
    w.key("sections").begin_array();
    for (const auto& s : e.sections) {
        w.begin_object();
        w.key("topic_id").integer(s.topic_id);
        w.key("title").string(s.title);
        w.key("group").string(s.group);
        w.key("dwc_term").string(s.dwc_term);
        w.key("hide_heading").boolean(s.hide_heading);
        w.key("color").string(s.color);
        w.key("html").string(s.html);
        w.key("plain").string(s.plain);
        // This "media" array sits inside the section object and holds that section's items; the
        // one written after the sections holds the taxon's own.
        export_media_json_write(w, s.media);
        w.end_object();
    }
    w.end_array();
    export_media_json_write(w, e.media);
    w.key("references").begin_array();
    for (const auto& r : e.references) {
        w.begin_object();
        w.key("id").integer(r.id);
        w.key("citation").string(r.citation);
        w.key("doi").string(r.doi);
        w.key("url").string(r.url);
        w.key("year").string(r.year);
        w.end_object();
    }
    w.end_array();
    w.key("occurrences").begin_array();
    for (const auto& o : e.occurrences) {
        w.begin_object();
        w.key("id").integer(o.id);
        w.key("taxonId").integer(o.taxon_id);
        w.key("basisOfRecord").string(o.basis_of_record);
        w.key("eventDate").string(o.event_date);
        w.key("locality").string(o.locality);
        w.key("province").string(o.province);
        w.key("countryCode").string(o.country_code);
        // A missing or non-finite coordinate comes out as null, not as 0, which would be a real
        // place.
        w.key("latitude").real(o.latitude);
        w.key("longitude").real(o.longitude);
        w.key("recordedBy").string(o.recorded_by);
        w.key("catalogNumber").string(o.catalog_number);
        w.key("remarks").string(o.remarks);
        w.key("source").string(o.source);
        w.end_object();
    }
    w.end_array();
    triples_write(w, "children", e.children);
    w.key("status");
    // The "status" key is written before the test, so both branches must give exactly one value.
    if (!e.status) {
        w.null();
    } else {
        const TaxonStatus& s = *e.status;
        w.begin_object();
        w.key("p106No").opt_int(s.p106_no);
        w.key("p106Name").string(s.p106_name);
        w.key("p106Local").string(s.p106_local);
        w.key("p106Via").string(s.p106_via);
        w.key("citesAppendix").string(s.cites_appendix);
        w.key("citesName").string(s.cites_name);
        w.key("citesVia").string(s.cites_via);
        w.key("iucnSource").string(s.iucn_source);
        w.key("dataVersion").string(s.data_version);
        w.key("checkedAt").string(s.checked_at);
        w.end_object();
    }
    w.end_object();
}

}  // namespace

// An empty list still gives the key with an empty array, so readers need not test for the member.
void alt_name_json_write(JsonStreamWriter& w, std::string_view key, const std::vector<AltName>& names) {
    w.key(key).begin_array();
    for (const auto& a : names) {
        w.begin_object();
        w.key("id").integer(a.id);
        w.key("taxonId").integer(a.taxon_id);
        w.key("name").string(a.name);
        w.key("nameType").string(a.name_type);
        w.key("language").string(a.language);
        w.key("region").string(a.region);
        w.key("authorship").string(a.authorship);
        w.key("source").string(a.source);
        w.key("sortOrder").integer(a.sort_order);
        w.end_object();
    }
    w.end_array();
}

// The key is fixed, so this must be called inside an open object and at most once in each.
void export_media_json_write(JsonStreamWriter& w, const std::vector<ExportMedia>& items) {
    w.key("media").begin_array();
    for (const auto& m : items) {
        w.begin_object();
        w.key("id").integer(m.id);
        w.key("rel").string(m.rel);
        // A path on Linux is a row of bytes that need not be UTF-8, while JSON text must be, so it
        // passes through utf8_lossy first.
        w.key("abs").string(utf8_lossy(m.abs.string()));
        w.key("file_name").string(m.file_name);
        w.key("media_type").string(m.media_type);
        w.key("mime").string(m.mime);
        w.key("caption").string(m.caption);
        w.key("creator").string(m.creator);
        w.key("license").string(m.license);
        w.key("rights").string(m.rights);
        w.key("source_url").string(m.source_url);
        w.key("width").integer(m.width);
        w.key("height").integer(m.height);
        w.key("watermark").string(m.watermark);
        w.key("credit").string(m.credit);
        w.end_object();
    }
    w.end_array();
}

// The read snapshot is taken before the first query and held until return, so ids, topics and
// bundles are read under it. Selection and topics come before the destination is created, so a
// failure there leaves no new file.
Result<OrderedJson> json_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(project.connection));
    TK_ASSIGN(auto ids, export_taxa_select(project, options));
    TK_ASSIGN(auto topics, topics_load(project.connection));
    TK_ASSIGN(auto file, ExportFile::create(options.dest));
    JsonStreamWriter w(file);
    const std::string exported = rfc3339_local(export_clock_now());
    w.begin_object();
    w.key("project").string(export_title(project, options.title));
    w.key("exported").string(exported);
    w.key("topics").begin_array();
    for (const auto& t : topics) topic_write(w, t);
    w.end_array();
    w.key("taxa").begin_array();
    TK_TRY(w.status());
    const size_t n = ids.size();
    for (size_t i = 0; i < n; ++i) {
        // Checked before a bundle is loaded, so a job that is told to stop ends between two taxa
        // and not inside a record.
        TK_TRY(job_checkpoint(job));
        TK_ASSIGN(auto entity, export_entity_load(project, ids[i], options, topics));
        // i counts the taxa already finished, so the first of ten is reported as 0 of 10.
        job_progress(job, i, n, entity.taxon.scientific_name);
        entity_write(w, entity);
        // The writer keeps errors silently; asking here ends the run at this taxon instead of
        // loading the remaining bundles for nothing.
        TK_TRY(w.status());
    }
    w.end_array().end_object();
    TK_TRY(w.status());
    // The file is buffered, so the last bytes may fail only on closing. The count is answered only
    // after that has succeeded.
    TK_TRY(file.close());
    return export_count_path(options, n);
}

}  // namespace tk
