/*
 * Writes the project as one XML document, line by line, in the order the calls are made.
 * xml_export_write reads the selection and topics under a database snapshot, opens the file, then
 * writes the project, the topics, each taxon and, if asked for, the glossary. Lines reach the same
 * ExportFile either through XmlOut or straight from the two element helpers, so nothing may be
 * reordered without changing the document. The first failure ends the export and is passed to the
 * caller.
 */
#include "export/xml_export.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "db/connection.h"
#include "export/export_frame.h"
#include "export/export_time.h"
#include "lib/unicode.h"
#include "repo/glossary.h"
#include "repo/topics.h"

namespace tk {

// Serves both element content and attribute values. Apostrophes stay as they are, so attributes
// must be written in double quotes. Escape a value only once: a second pass would turn the
// ampersand of each entity into another entity.
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // be dropped by the test below; as unsigned values they pass through untouched.
        const unsigned char c = static_cast<unsigned char>(ch);
        // XML 1.0 forbids these control characters even as character references, so one of them
        // would make the whole document unreadable to a parser.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

// Without a precision, to_chars gives the shortest digits that read back as the same double, with
// a point in every locale. The fixed format rules out exponents: 0.00001 stays 0.00001 and does
// not become 1e-05.
std::string xml_coordinate_text(double v) {
    // The largest double has 309 digits before the point and the smallest fractions also need
    // fewer than 400 characters, so the conversion cannot run out of room and its error code needs
    // no check.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

namespace {

// Two spaces a level, so depth 3 gives six. The depth must not be negative, as the cast would turn
// it into a huge length.
std::string indent(int depth) { return std::string(static_cast<size_t>(depth) * 2, ' '); }

const char* bool_text(bool b) { return b ? "true" : "false"; }

// A missing, infinite or NaN value gives an empty string, which leaves the attribute empty. Zero
// is a real coordinate and comes out as "0".
std::string opt_coordinate(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? xml_coordinate_text(*v) : std::string();
}

// Writes text exactly as given, so callers must escape values before they build the line. The
// buffer is a member so that its memory is reused from line to line. The file is borrowed and must
// outlive this object.
class XmlOut {
public:
    explicit XmlOut(ExportFile& file) : file_(file) {}
    // One whole line: the indentation, the text, a line feed.
    Status line(int depth, std::string_view text) {
        buf_.assign(static_cast<size_t>(depth) * 2, ' ');
        buf_ += text;
        buf_ += '\n';
        return file_.write(buf_);
    }

private:
    ExportFile& file_;
    std::string buf_;
};

// `out` must wrap the same `file`, since lines are written through both in turn. The
// classification, identifiers and content elements appear even when they hold nothing, while
// names, media, references and occurrences are left out when their lists are empty.
Status taxon_block_write(ExportFile& file, XmlOut& out, const ExportEntity& e) {
    const Taxon& t = e.taxon;
    // A taxon without a parent gets an empty parentId, so the attribute is always there.
    TK_TRY(out.line(2, fmt::format("<taxon id=\"{}\" rank=\"{}\" parentId=\"{}\" status=\"{}\" review=\"{}\" "
                                   "excluded=\"{}\">",
                                   t.id, xml_escape(t.rank), t.parent_id ? fmt::format("{}", *t.parent_id) : "",
                                   xml_escape(t.taxonomic_status), bool_text(t.needs_review), bool_text(t.excluded))));
    TK_TRY(xml_element_line(file, 3, "scientificName", t.scientific_name));
    TK_TRY(xml_element_line(file, 3, "authorship", t.authorship));
    TK_TRY(out.line(3, "<classification>"));
    // Kept in a named variable because the table below only holds views into it; a temporary would
    // be gone before the loop reads them.
    const GenusParts g = export_genus_parts(t);
    const std::pair<const char*, std::string_view> ranks[] = {
        {"kingdom", t.kingdom}, {"phylum", t.phylum}, {"class", t.class_},
        {"order", t.order},     {"family", t.family}, {"genus", g.genus},
        {"specificEpithet", g.specific_epithet},      {"infraspecificEpithet", g.infraspecific_epithet},
    };
    // Ranks without a value leave no line, as xml_element_line skips them.
    for (const auto& [name, value] : ranks) TK_TRY(xml_element_line(file, 4, name, value));
    TK_TRY(out.line(3, "</classification>"));
    TK_TRY(out.line(3, "<identifiers>"));
    const std::pair<const char*, const std::string*> ids[] = {
        {"powo", &t.powo_id}, {"ipni", &t.ipni_id}, {"gbif", &t.gbif_key}, {"worms", &t.worms_id}, {"col", &t.col_id},
    };
    for (const auto& [source, value] : ids) {
        // Only sources that have an identifier are listed.
        if (value->empty()) continue;
        TK_TRY(out.line(4, fmt::format("<id source=\"{}\">{}</id>", source, xml_escape(*value))));
    }
    TK_TRY(out.line(3, "</identifiers>"));
    TK_TRY(xml_element_line(file, 3, "iucnCategory", t.iucn_category));
    TK_TRY(xml_element_line(file, 3, "author", t.author));
    TK_TRY(xml_element_line(file, 3, "description", t.description));
    if (!e.alt_names.empty()) {
        TK_TRY(out.line(3, "<names>"));
        for (const auto& a : e.alt_names) {
            TK_TRY(out.line(4, fmt::format("<name type=\"{}\" language=\"{}\" region=\"{}\" authorship=\"{}\" "
                                           "source=\"{}\">{}</name>",
                                           xml_escape(a.name_type), xml_escape(a.language), xml_escape(a.region),
                                           xml_escape(a.authorship), xml_escape(a.source), xml_escape(a.name))));
        }
        TK_TRY(out.line(3, "</names>"));
    }
    TK_TRY(out.line(3, "<content>"));
    for (const auto& s : e.sections) {
        TK_TRY(out.line(4, fmt::format("<topic id=\"{}\" title=\"{}\">", s.topic_id, xml_escape(s.title))));
        // The section's HTML is stored as escaped text and not as child elements. A parser hands
        // it back as the original string, and HTML that is not well-formed XML cannot break the
        // document.
        TK_TRY(out.line(5, fmt::format("<html>{}</html>", xml_escape(s.html))));
        for (const auto& m : s.media) TK_TRY(xml_media_item_line(file, 5, m));
        TK_TRY(out.line(4, "</topic>"));
    }
    TK_TRY(out.line(3, "</content>"));
    if (!e.media.empty()) {
        TK_TRY(out.line(3, "<media>"));
        for (const auto& m : e.media) TK_TRY(xml_media_item_line(file, 4, m));
        TK_TRY(out.line(3, "</media>"));
    }
    if (!e.references.empty()) {
        TK_TRY(out.line(3, "<references>"));
        for (const auto& r : e.references) {
            TK_TRY(out.line(4, fmt::format("<reference doi=\"{}\" url=\"{}\" year=\"{}\">{}</reference>",
                                           xml_escape(r.doi), xml_escape(r.url), xml_escape(r.year),
                                           xml_escape(r.citation))));
        }
        TK_TRY(out.line(3, "</references>"));
    }
    if (!e.occurrences.empty()) {
        TK_TRY(out.line(3, "<occurrences>"));
        for (const auto& o : e.occurrences) {
            // Every attribute is written for each occurrence, with an empty value where the record
            // has none.
            TK_TRY(out.line(
                4, fmt::format("<occurrence basisOfRecord=\"{}\" eventDate=\"{}\" locality=\"{}\" stateProvince=\"{}\" "
                               "countryCode=\"{}\" decimalLatitude=\"{}\" decimalLongitude=\"{}\" recordedBy=\"{}\" "
                               "catalogNumber=\"{}\"/>",
                               xml_escape(o.basis_of_record), xml_escape(o.event_date), xml_escape(o.locality),
                               xml_escape(o.province), xml_escape(o.country_code), opt_coordinate(o.latitude),
                               opt_coordinate(o.longitude), xml_escape(o.recorded_by),
                               xml_escape(o.catalog_number))));
        }
        TK_TRY(out.line(3, "</occurrences>"));
    }
    return out.line(2, "</taxon>");
}

// Each set is written in the order it was loaded, with its terms fetched just before they are
// needed. A set whose terms are all left out still gets its own element.
Status glossary_write(OpenProject& project, const ExportOptions& options, XmlOut& out) {
    TK_TRY(out.line(1, "<glossary>"));
    TK_ASSIGN(auto sets, glossary_sets_load(project.connection));
    for (const auto& set : sets) {
        TK_TRY(out.line(2, fmt::format("<set name=\"{}\">", xml_escape(set.name))));
        TK_ASSIGN(auto terms, glossary_terms_load(project.connection, set.id, ""));
        for (const auto& term : terms) {
            // Excluded terms appear only when the options ask for excluded content.
            if (term.excluded && !options.include_excluded) continue;
            TK_TRY(out.line(3, fmt::format("<term name=\"{}\" aliasOf=\"{}\">{}</term>", xml_escape(term.term),
                                           xml_escape(term.alias_term.value_or("")), xml_escape(term.definition))));
        }
        TK_TRY(out.line(2, "</set>"));
    }
    return out.line(1, "</glossary>");
}

}  // namespace

// An empty value writes nothing and counts as success, so callers need no check and a reader must
// take a missing element as empty. Only the value is escaped; `name` must already be a valid
// element name.
Status xml_element_line(ExportFile& out, int depth, std::string_view name, std::string_view value) {
    if (value.empty()) return {};
    return out.write(fmt::format("{}<{}>{}</{}>\n", indent(depth), name, xml_escape(value), name));
}

// Writes all attributes even when empty, unlike xml_element_line. The caption becomes the
// element's content with any HTML in it escaped, not removed.
Status xml_media_item_line(ExportFile& out, int depth, const ExportMedia& m) {
    return out.write(fmt::format("{}<item type=\"{}\" file=\"{}\" creator=\"{}\" license=\"{}\" rightsHolder=\"{}\">{}"
                                 "</item>\n",
                                 indent(depth), xml_escape(m.media_type), xml_escape(m.rel), xml_escape(m.creator),
                                 xml_escape(m.license), xml_escape(m.rights), xml_escape(m.caption)));
}

Result<OrderedJson> xml_export_write(OpenProject& project, const ExportOptions& options, JobCtx& job) {
    // Held until the function returns, so the selection, the taxa and the glossary all come from
    // the same state of the database.
    TK_ASSIGN(auto snapshot, db::ReadSnapshot::begin(project.connection));
    // The selection and the topics are loaded before the file is created, so a failure in either
    // returns before there is any output.
    TK_ASSIGN(auto ids, export_taxa_select(project, options));
    TK_ASSIGN(auto topics, topics_load(project.connection));
    TK_ASSIGN(auto file, ExportFile::create(options.dest));
    XmlOut out(file);
    TK_TRY(out.line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    TK_TRY(out.line(0, fmt::format("<tanakora xmlns=\"{}\" version=\"1\" exported=\"{}\">", kXmlNamespace,
                                   rfc3339_local(export_clock_now()))));
    TK_TRY(out.line(1, fmt::format("<project title=\"{}\" author=\"{}\"/>",
                                   xml_escape(export_title(project, options.title)),
                                   xml_escape(export_author(project, options.author)))));
    TK_TRY(out.line(1, "<topics>"));
    // Topics are not filtered here; an excluded one is listed with its flag set.
    for (const auto& t : topics) {
        TK_TRY(out.line(2, fmt::format("<topic id=\"{}\" title=\"{}\" group=\"{}\" type=\"{}\" dwcType=\"{}\" "
                                       "excluded=\"{}\"/>",
                                       t.id, xml_escape(t.title), xml_escape(t.group_name), xml_escape(t.field_type),
                                       xml_escape(t.dwc_term), bool_text(t.excluded))));
    }
    TK_TRY(out.line(1, "</topics>"));
    const size_t n = ids.size();
    // The count is written before the taxa, so the loop must write exactly one block for each id.
    // That is why a taxon that fails to load ends the export and is not skipped.
    TK_TRY(out.line(1, fmt::format("<taxa count=\"{}\">", n)));
    for (size_t i = 0; i < n; ++i) {
        // Checked before each taxon is loaded, so a job that has to stop does so between two taxa.
        TK_TRY(job_checkpoint(job));
        TK_ASSIGN(auto entity, export_entity_load(project, ids[i], options, topics));
        // Reports the number of taxa already finished: 0 of n while the first is being written.
        job_progress(job, i, n, entity.taxon.scientific_name);
        TK_TRY(taxon_block_write(file, out, entity));
    }
    TK_TRY(out.line(1, "</taxa>"));
    if (options.include_glossary) TK_TRY(glossary_write(project, options, out));
    TK_TRY(out.line(0, "</tanakora>"));
    // Closed explicitly so that a failure at this last step is returned as an error and not
    // reported as a finished export.
    TK_TRY(file.close());
    return export_count_path(options, n);
}

}  // namespace tk
