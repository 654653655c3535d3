/*
 * Turns an XML export into rows of the open project, or hands other XML to the folder import. The
 * bytes become a pugixml tree, ModelReader walks it into an XmlModel of plain strings, and
 * ProjectMerge writes that model through one connection and returns Counts for the JSON report.
 * The merge order matters: topics, then taxa with their names, contents and media, then glossary
 * terms. ImportedMedia is shared between the merge and its caller, which removes the copied files
 * when a transaction it owns is rolled back.
 */
#include "import/xml_project_import.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/kept_counts.h"
#include "import/import_media.h"
#include "import/xml_entity_import.h"
#include "import/xml_document.h"
#include "import/xml_text.h"
#include "lib/unicode.h"
#include "lib/user_file.h"
#include "names/scientific_name.h"
#include "repo/contents.h"
#include "repo/glossary.h"
#include "repo/import_writes.h"
#include "repo/media_link_rows.h"
#include "repo/occurrence_writes.h"
#include "repo/taxon_extras.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"
#include "names/rank_sets.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

using Attrs = std::map<std::string, std::string>;

// ModelReader::closed fills this by position, and every member is a string, so reordering the
// members would swap values without a compile error.
struct XmlName {
    std::string name, type, language, region, authorship, source;
};
struct XmlItem {
    std::optional<std::string> topic;
    Attrs attrs;
    std::string caption;
};
struct ParsedTaxon {
    std::string rank, status;
    bool review = false, excluded = false;
    // Keyed by element name. Direct children of the taxon and the children of classification share
    // this map, so a later element of the same name replaces the earlier value.
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> identifiers;
    std::vector<XmlName> names;
    std::vector<std::pair<std::string, std::string>> contents;  // topic title, html
    std::vector<XmlItem> media;
    std::vector<Reference> references;
    std::vector<Occurrence> occurrences;
};
struct XmlTerm {
    std::string set, name, alias_of, definition;
};
struct XmlModel {
    std::vector<Attrs> topics;
    std::vector<ParsedTaxon> taxa;
    std::vector<XmlTerm> terms;
};

// The attributes by local name, the first of a name winning; values
// decoded, one that cannot be read taken as empty.
Attrs attr_table(const pugi::xml_node& el) {
    Attrs out;
    for (const auto& a : el.attributes()) {
        std::string key(xml_local(a.name()));
        if (!out.contains(key)) out[key] = xml_unescape(a.value()).value_or("");
    }
    return out;
}

std::string get(const Attrs& a, const char* key) {
    auto it = a.find(key);
    return it == a.end() ? std::string() : it->second;
}

// Takes the whole trimmed text as a number or gives none: "-6.25" is read, while "6,25" stops at
// the comma and is refused. from_chars keeps the result independent of the locale.
std::optional<double> decimal(const std::string& s) {
    std::string t = utf8_trim(s);
    if (t.empty()) return std::nullopt;
    double v = 0;
    // from_chars accepts a minus but no plus, so "+6.5" is parsed as "6.5". The emptiness test
    // above makes t[0] valid.
    std::string_view body = t[0] == '+' ? std::string_view(t).substr(1) : std::string_view(t);
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Builds the model from the document, element by element in document
// order: what a start tag opens is handled before the element's children,
// what its text gives after them. The text of an element is the character
// data since the last of its child elements (or its start); CDATA counts
// as it stands.
class ModelReader {
public:
    XmlModel read(const pugi::xml_node& root) {
        element(root);
        return std::move(m_);
    }

private:
    std::string_view parent() const { return stack_.empty() ? std::string_view() : std::string_view(stack_.back()); }

    // Recurses once per nesting level. The name is pushed after opened and popped before closed,
    // so in both of them parent() names the enclosing element and not the element itself.
    void element(const pugi::xml_node& el) {
        const std::string name(xml_local(el.name()));
        const Attrs attrs = attr_table(el);
        opened(name, attrs);
        stack_.push_back(name);
        std::string text;
        for (const auto& child : el.children()) {
            switch (child.type()) {
                case pugi::node_pcdata:
                    if (auto t = xml_text_decode(child.value())) text += *t;
                    break;
                case pugi::node_cdata: text += child.value(); break;
                case pugi::node_element:
                    element(child);
                    // An element holding "merah", then a child, then " sekali" reaches closed with
                    // just "sekali".
                    text.clear();
                    break;
                default: break;
            }
        }
        stack_.pop_back();
        closed(name, attrs, utf8_trim(text));
    }

    // Handles what attributes alone decide, and sets the state that descendants need: the current
    // taxon, topic title and set name. The parent settles the meaning: topic under topics defines
    // a topic, topic under content selects one.
    void opened(const std::string& name, const Attrs& attrs) {
        if (name == "set" && parent() == "glossary") {
            set_name_ = get(attrs, "name");
        } else if (name == "taxon" && parent() == "taxa") {
            taxon_.emplace();
            taxon_->rank = get(attrs, "rank");
            taxon_->status = get(attrs, "status");
            taxon_->review = get(attrs, "review") == "true";
            taxon_->excluded = get(attrs, "excluded") == "true";
        } else if (name == "topic" && parent() == "topics") {
            m_.topics.push_back(attrs);
        } else if (name == "topic" && parent() == "content") {
            auto t = attrs.find("title");
            // Without a title there is nothing to file the text under, so closed ignores the html
            // of such a topic, and its media items carry no topic.
            content_topic_ = t == attrs.end() ? std::nullopt : std::optional<std::string>(t->second);
        } else if (name == "occurrence" && taxon_) {
            Occurrence o;
            o.basis_of_record = get(attrs, "basisOfRecord");
            o.event_date = get(attrs, "eventDate");
            o.locality = get(attrs, "locality");
            o.province = get(attrs, "stateProvince");
            o.country_code = get(attrs, "countryCode");
            o.latitude = decimal(get(attrs, "decimalLatitude"));
            o.longitude = decimal(get(attrs, "decimalLongitude"));
            o.recorded_by = get(attrs, "recordedBy");
            o.catalog_number = get(attrs, "catalogNumber");
            o.source = "Impor XML";
            taxon_->occurrences.push_back(std::move(o));
        }
    }

    void closed(const std::string& name, const Attrs& attrs, const std::string& value) {
        const std::string_view up = parent();
        if (taxon_) {
            if ((name == "scientificName" || name == "authorship" || name == "iucnCategory" || name == "author" ||
                 name == "description") &&
                up == "taxon") {
                taxon_->fields[name] = value;
            } else if (up == "classification") {
                taxon_->fields[name] = value;
            } else if (name == "id" && up == "identifiers") {
                taxon_->identifiers[get(attrs, "source")] = value;
            } else if (name == "html" && up == "topic" && content_topic_) {
                taxon_->contents.emplace_back(*content_topic_, value);
            } else if (name == "item" && (up == "topic" || up == "media")) {
                taxon_->media.push_back({up == "topic" ? content_topic_ : std::nullopt, attrs, value});
            } else if (name == "name" && up == "names" && !value.empty()) {
                // A name element without a name ("<name type=\"synonym\"/>") names nothing.
                taxon_->names.push_back({value, get(attrs, "type"), get(attrs, "language"), get(attrs, "region"),
                                         get(attrs, "authorship"), get(attrs, "source")});
            } else if (name == "topic" && up == "content") {
                content_topic_.reset();
            } else if (name == "reference" && up == "references") {
                Reference r;
                r.citation = value;
                r.doi = get(attrs, "doi");
                r.url = get(attrs, "url");
                r.year = get(attrs, "year");
                taxon_->references.push_back(std::move(r));
            }
        }
        if (name == "taxon" && up == "taxa" && taxon_) {
            m_.taxa.push_back(std::move(*taxon_));
            taxon_.reset();
        } else if (name == "term" && up == "set") {
            m_.terms.push_back({set_name_, get(attrs, "name"), get(attrs, "aliasOf"), value});
        }
    }

    XmlModel m_;
    std::vector<std::string> stack_;  // local names of open elements
    std::optional<ParsedTaxon> taxon_;
    std::optional<std::string> content_topic_;
    std::string set_name_;
};

// The whole document is read before anything is written: a file cut short,
// not well-formed, or in an encoding that cannot be read is refused whole.
Result<XmlModel> model_read(std::string_view bytes) {
    // The reader copies every string it keeps, so the returned model does not refer to doc, which
    // ends with this function.
    TK_ASSIGN(auto doc, xml_document_read(bytes));
    return ModelReader().read(doc->document_element());
}

// The rule that stored values win: a field changes only when it is blank and the import has
// something. Stored "L." stays whatever the file says; a stored "  " gives way to an imported
// "L.".
void fill(std::string& field, const std::string& imported) {
    if (utf8_trim(field).empty() && !imported.empty()) field = imported;
}

// updated counts each taxon found by name, even if no field changed. missing covers media files
// that are absent and pictures refused as damaged.
struct Counts {
    int64_t created = 0, updated = 0, media = 0, missing = 0, terms = 0;
};

class ProjectMerge {
public:
    ProjectMerge(OpenProject& p, const fs::path& media_folder, JobCtx& ctx, ImportedMedia& files)
        : conn_(p.connection), media_folder_(media_folder), ctx_(ctx), files_(files) {}

    // Topics go first so that their group, type and term are stored before topic_for would create
    // a bare rich text topic for the same title.
    Result<Counts> run(const XmlModel& m) {
        for (const auto& def : m.topics) {
            std::string title = get(def, "title");
            if (utf8_trim(title).empty()) continue;
            TK_ASSIGN(auto found, topic_find_by_title(conn_, title));
            // An existing topic keeps its settings. The lookup sees rows written earlier in this
            // loop, so of two definitions with one title the first counts.
            if (found) continue;
            Topic t;
            t.title = title;
            t.group_name = get(def, "group");
            t.field_type = get(def, "type").empty() ? std::string("richtext") : get(def, "type");
            t.dwc_term = get(def, "dwcType");
            t.excluded = get(def, "excluded") == "true";
            TK_TRY(topic_upsert(conn_, t));
        }
        const uint64_t total = m.taxa.size();
        for (size_t i = 0; i < m.taxa.size(); ++i) {
            // The checkpoint and the progress report run once per 100 taxa: with 250 taxa, at 0,
            // 100 and 200. An error from the checkpoint ends the merge before the next taxon is
            // written.
            if (i % 100 == 0) {
                TK_TRY(job_checkpoint(ctx_));
                job_progress(ctx_, i, total, "");
            }
            TK_TRY(taxon(m.taxa[i]));
        }
        for (const auto& term : m.terms) TK_TRY(glossary_term(term));
        job_progress(ctx_, total, total, "Membangun indeks pencarian…");
        return counts_;
    }

private:
    // Finds or creates the taxon, fills its blank fields, then adds the rows that hang on its id.
    // Names, references and occurrences are each checked for an existing match, so that a repeated
    // import does not double them.
    Status taxon(const ParsedTaxon& x) {
        auto field = [&](const char* key) {
            auto it = x.fields.find(key);
            return it == x.fields.end() ? std::string() : it->second;
        };
        auto ident = [&](const char* key) {
            auto it = x.identifiers.find(key);
            return it == x.identifiers.end() ? std::string() : it->second;
        };
        const std::string name = field("scientificName");
        // A taxon without a name cannot be matched, so it is passed over with all its children and
        // counted nowhere.
        if (utf8_trim(name).empty()) return {};
        TK_ASSIGN(auto found, taxon_find_by_name(conn_, name));
        Taxon t;
        if (found) {
            TK_ASSIGN(t, taxon_load(conn_, *found));
        } else {
            t.scientific_name = name;
        }
        fill(t.authorship, field("authorship"));
        fill(t.rank, x.rank);
        fill(t.taxonomic_status, x.status);
        fill(t.kingdom, field("kingdom"));
        fill(t.phylum, field("phylum"));
        fill(t.class_, field("class"));
        fill(t.order, field("order"));
        fill(t.family, field("family"));
        fill(t.genus, field("genus"));
        fill(t.specific_epithet, field("specificEpithet"));
        fill(t.infraspecific_epithet, field("infraspecificEpithet"));
        fill(t.iucn_category, field("iucnCategory"));
        fill(t.author, field("author"));
        fill(t.description, field("description"));
        fill(t.powo_id, ident("powo"));
        fill(t.ipni_id, ident("ipni"));
        fill(t.gbif_key, ident("gbif"));
        fill(t.worms_id, ident("worms"));
        fill(t.col_id, ident("col"));
        int64_t id = 0;
        if (found) {
            id = *found;
            TK_TRY(taxon_record_update(conn_, t, true));
            ++counts_.updated;
        } else {
            // The two flags are taken for new taxa only; a merge leaves those of the stored record
            // untouched.
            t.needs_review = x.review;
            t.excluded = x.excluded;
            // A missing rank is treated like a species-level one. The genus field is preferred;
            // failing that, the genus is parsed from the name.
            if (t.rank.empty() || rank_is_species_level(t.rank)) {
                std::string genus = !t.genus.empty() ? t.genus : scientific_name_parse(name).genus;
                // Keeps a taxon from becoming its own parent: an unranked "Rosa" with genus "Rosa"
                // gets none here, while "Rosa canina" goes under "Rosa".
                if (!genus.empty() && genus != t.scientific_name) {
                    TK_ASSIGN(t.parent_id, taxon_hierarchy_ensure(conn_, t.family, genus));
                }
            }
            TK_ASSIGN(id, taxon_record_insert(conn_, t, true));
            ++counts_.created;
            // The insert stores no identifiers or IUCN category; without this
            // they would be lost on the way into a fresh project.
            if (!t.powo_id.empty() || !t.ipni_id.empty() || !t.gbif_key.empty() || !t.worms_id.empty() ||
                !t.col_id.empty() || !t.iucn_category.empty()) {
                // The record is read back because t was built before the row existed; these six
                // values are then put on top of what the insert stored.
                TK_ASSIGN(Taxon stored, taxon_load(conn_, id));
                stored.powo_id = t.powo_id;
                stored.ipni_id = t.ipni_id;
                stored.gbif_key = t.gbif_key;
                stored.worms_id = t.worms_id;
                stored.col_id = t.col_id;
                stored.iucn_category = t.iucn_category;
                TK_TRY(taxon_record_update(conn_, stored, true));
            }
        }
        for (const auto& n : x.names) {
            // Name and type together decide, so one spelling may stand both as a synonym and under
            // another type.
            TK_ASSIGN(bool there, alt_name_exists(conn_, id, n.name, n.type));
            if (there) continue;
            AltName a;
            a.taxon_id = id;
            a.name = n.name;
            a.name_type = n.type;
            a.language = n.language;
            a.region = n.region;
            a.authorship = n.authorship;
            a.source = n.source;
            TK_TRY(alt_name_upsert(conn_, a));
        }
        for (const auto& [title, html] : x.contents) {
            TK_ASSIGN(int64_t topic, topic_for(title));
            TK_ASSIGN(auto stored, content_html_current(conn_, id, topic));
            // Stored text wins unless it is blank, and blank imported text is not written. If the
            // file gives one topic twice, the first non-blank text stays, since the second pass
            // finds it stored.
            if ((!stored || utf8_trim(*stored).empty()) && !utf8_trim(html).empty())
                TK_TRY(content_write(conn_, id, topic, html, false));
        }
        for (const auto& r : x.references) {
            // The citation alone is compared with the taxon's linked references; a different DOI
            // or year under the same citation does not add another.
            TK_ASSIGN(bool there, reference_linked_exists(conn_, id, r.citation));
            if (there) continue;
            TK_TRY(reference_upsert(conn_, r, id));
        }
        // Copied because the model is const and the taxon's id has to be set. Coordinates, date
        // and catalogue number decide sameness, so two records that differ just in locality count
        // as one.
        for (Occurrence o : x.occurrences) {
            TK_ASSIGN(bool there, occurrence_same_exists(conn_, id, o.latitude, o.longitude, o.event_date,
                                                         o.catalog_number));
            if (there) continue;
            o.taxon_id = id;
            TK_TRY(occurrence_upsert(conn_, o));
        }
        for (const auto& item : x.media) TK_TRY(media_item(id, item));
        return {};
    }

    Result<int64_t> topic_for(const std::string& title) {
        TK_ASSIGN(auto found, topic_find_by_title(conn_, title));
        if (found) return *found;
        Topic t;
        t.title = title;
        t.field_type = "richtext";
        return topic_upsert(conn_, t);
    }

    // Imports one file and links it to the taxon. Absent or damaged files are counted and reported
    // as success, so they do not undo the import; other errors are passed up and do.
    Status media_item(int64_t taxon, const XmlItem& item) {
        auto rel = relative_media_path(get(item.attrs, "file"));
        std::error_code ec;
        if (!rel || !fs::is_regular_file(media_folder_ / *rel, ec)) {
            ++counts_.missing;
            return {};
        }
        auto imported = files_.import(conn_, media_folder_ / *rel);
        // A damaged picture is left out like a missing one; the rest of the
        // document still comes in.
        if (!imported && media_import_refused_broken(imported.error())) {
            ++counts_.missing;
            return {};
        }
        TK_ASSIGN(MediaImportOutcome got, std::move(imported));
        // Credits are written when the import created the media item; one already held keeps its
        // own and is merely linked.
        if (got.created) {
            TK_TRY(media_credits_set(conn_, got.id, item.caption, get(item.attrs, "creator"),
                                     std::string_view(get(item.attrs, "license")), get(item.attrs, "rightsHolder")));
            ++counts_.media;
        }
        std::optional<int64_t> topic;
        if (item.topic) {
            // Looked up, not created: an unknown title links the item to the taxon without a
            // topic.
            TK_ASSIGN(topic, topic_find_by_title(conn_, *item.topic));
        }
        TK_TRY(media_link_add(conn_, got.id, taxon, topic, std::nullopt));
        return {};
    }

    Status glossary_term(const XmlTerm& term) {
        if (utf8_trim(term.name).empty()) return {};
        const std::string set_name = term.set.empty() ? std::string("Umum") : term.set;
        // Loaded again for each term, so a set written for the previous term is found. The
        // comparison ignores case for ASCII letters: "umum" and "Umum" are one set.
        TK_ASSIGN(auto sets, glossary_sets_load(conn_));
        std::optional<int64_t> set;
        for (const auto& s : sets)
            if (ascii_iequals(s.name, set_name)) {
                set = s.id;
                break;
            }
        if (!set) {
            TK_ASSIGN(int64_t id, glossary_set_write(conn_, 0, set_name));
            set = id;
        }
        TK_ASSIGN(bool there, glossary_term_exists(conn_, *set, term.name));
        if (there || !term.alias_of.empty()) return {};
        TK_TRY(glossary_term_insert(conn_, *set, term.name, term.definition));
        ++counts_.terms;
        return {};
    }

    db::Connection& conn_;
    fs::path media_folder_;
    JobCtx& ctx_;
    ImportedMedia& files_;
    Counts counts_;
};

}  // namespace

// A plain text search of the file's head, which stays cheap for large files. An unreadable file,
// or a root that begins after 4096 bytes, answers false, and xml_import_run then sends the file to
// the folder import.
bool xml_is_project_export(const fs::path& path) {
    auto head = user_file_head(path, 4096);
    if (!head) return false;
    const std::string text = utf8_lossy(*head);
    return text.find("<tanakora") != std::string::npos || text.find("<kelvora ") != std::string::npos;
}

Result<OrderedJson> xml_project_import(OpenProject& project, const fs::path& path, JobCtx& ctx) {
    auto bytes = user_file_read(path);
    if (!bytes) return fail(std::move(bytes).error().wrap(fmt::format("Gagal membaca {}", path.string())));
    auto model = model_read(*bytes);
    if (!model) return fail(std::move(model).error().wrap(fmt::format("Gagal membaca {}", path.string())));
    bytes->clear();

    auto& conn = project.connection;
    TK_ASSIGN(db::Tx tx, db::Tx::begin(conn));
    // Noted before any work, as it is needed again after the rollback. When this Tx does not own
    // the transaction, pausing and repairing the kept counts and removing files are not done here.
    const bool began = tx.owns();
    ImportedMedia files(project.path);
    // The macros return on error, so wrapping the work in a lambda brings every failure to the
    // single rollback below.
    auto outcome = [&]() -> Result<Counts> {
        if (began) TK_TRY(db::kept_counts_pause(conn));
        ProjectMerge merge(project, path.parent_path() / "media", ctx, files);
        TK_ASSIGN(Counts counts, merge.run(*model));
        TK_TRY(search_index_rebuild(conn));
        // The repair comes after the merge's last write and before the commit, so the counts land
        // in the same transaction as the rows.
        if (began) TK_TRY(db::kept_counts_repair(conn));
        (void)change_log_add(conn, log_action::kImport, log_entity::kTaxon, std::nullopt,
                             fmt::format("Impor XML proyek: {} baru, {} digabung", counts.created, counts.updated));
        TK_TRY(tx.commit());
        return counts;
    }();
    if (!outcome) {
        tx.rollback();
        // The rollback covers the database alone; files already copied into the project have to be
        // removed separately.
        if (began) files.remove_all();
        return fail(std::move(outcome).error());
    }
    OrderedJson report;
    report["created"] = outcome->created;
    report["media"] = outcome->media;
    report["missingMedia"] = outcome->missing;
    report["terms"] = outcome->terms;
    report["updated"] = outcome->updated;
    return report;
}

// A folder goes straight to the folder import. So does a path that does not exist, since neither
// test below applies to it.
Result<OrderedJson> xml_import_run(OpenProject& project, const fs::path& path, JobCtx& ctx) {
    std::error_code ec;
    // Anything but a folder or a regular file (a device that never ends, a
    // FIFO that blocks, a link to either) is refused before it is opened.
    if (!fs::is_directory(path, ec) && fs::exists(path, ec))
        if (auto usable = user_file_check(path); !usable)
            return fail(std::move(usable).error().wrap(fmt::format("Gagal membaca {}", path.string())));
    if (fs::is_regular_file(path, ec) && xml_is_project_export(path)) return xml_project_import(project, path, ctx);
    return xml_entity_folder_import(project, path, ctx);
}

}  // namespace tk
