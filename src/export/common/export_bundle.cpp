/*
 * Selects the taxa an export covers and gathers the data of each into one bundle. Selection gives
 * an ordered list of ids, and the loaders then take one id at a time, with the options and the
 * topic list passed in again. The full load runs the flat load first and adds the relations to its
 * result. Media links are divided by topic: a link with one goes to that topic's section, a link
 * without one to the bundle's own list, and both pass the same exclusion test and the same
 * builder. No state is kept between calls.
 */
#include "export/common/export_bundle.h"

#include "db/settings.h"
#include "html/html_text.h"
#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "names/scientific_name.h"
#include "repo/taxon_query.h"

namespace tk {

namespace {

// Also rules out a link that carries no media record, so callers must test this before they
// dereference `link.media`.
bool media_wanted(const MediaLink& link, const ExportOptions& options) {
    return link.media && (options.include_excluded || !link.media->excluded);
}

// Keeps the order of `names`, not of `types`: with types vernacular and local, a local name listed
// first stays first. The inner break adds a name once even if its type were listed twice.
std::vector<AltName> names_of_types(const std::vector<AltName>& names, std::initializer_list<std::string_view> types) {
    std::vector<AltName> out;
    for (const auto& n : names) {
        for (auto t : types) {
            if (n.name_type == t) {
                out.push_back(n);
                break;
            }
        }
    }
    return out;
}

}  // namespace

Result<std::vector<int64_t>> export_taxa_select(OpenProject& project, const ExportOptions& options) {
    const auto& q = options.query;
    // A list that is present but empty falls through to the search, so it selects by the other
    // query fields instead of selecting nothing.
    if (q.ids && !q.ids->empty()) return *q.ids;
    TaxonQuery search;
    search.text = q.text;
    search.rank = q.rank;
    search.family = q.family;
    search.status = q.status;
    search.subset_id = q.subset_id;
    TK_ASSIGN(auto ids, taxon_ids_search(project.connection, search));
    // With excluded taxa included and neither other filter on, `export_taxon_keep` would accept
    // every row, so the read of the flags is spared.
    if (options.include_excluded && !options.skip_review && !options.species_only) return ids;
    // One mark per position in `ids`, starting at 0, so an id whose row is never visited counts as
    // not kept. Marking by position also keeps the search's order, whatever order the rows are
    // visited in.
    std::vector<char> keep(ids.size(), 0);
    TK_TRY(taxon_rows_visit(project.connection, "excluded, needs_review, rank", ids,
                            [&](size_t i, const db::Stmt& row) -> Status {
                                // Columns 1 to 3 follow the order of the column list passed above;
                                // a change to that list must be made here too.
                                TaxonFlags f;
                                TK_ASSIGN(f.excluded, row.boolean(1));
                                TK_ASSIGN(f.needs_review, row.boolean(2));
                                TK_ASSIGN(f.rank, row.text(3));
                                keep[i] = export_taxon_keep(f, options);
                                return {};
                            }));
    std::vector<int64_t> kept;
    kept.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (keep[i]) kept.push_back(ids[i]);
    }
    return kept;
}

// Each filter can only reject: a taxon with both flags set needs `include_excluded` on and
// `skip_review` off to stay. The rank matters only when `species_only` is set.
bool export_taxon_keep(const TaxonFlags& f, const ExportOptions& options) {
    if (f.excluded && !options.include_excluded) return false;
    if (f.needs_review && options.skip_review) return false;
    if (!options.species_only) return true;
    return rank_is_species_level(f.rank);
}

std::string export_title(OpenProject& project, const std::string& title) {
    std::string trimmed = utf8_trim(title);
    if (!trimmed.empty()) return trimmed;
    return project_title_get(project);
}

std::string export_author(OpenProject& project, const std::string& author) {
    if (!utf8_trim(author).empty()) return author;
    auto setting = setting_get(project.connection, "project.author");
    // Two layers are tested: the first is whether the read succeeded, the second whether the
    // setting has a value.
    if (setting && *setting) return **setting;
    return {};
}

// A photo with creator "A", holder "B" and licence "CC BY" gives "Foto: A · © B · CC BY". The
// separator is added only before a part that follows another, so a missing part leaves no stray
// one. A media type other than the three named is credited as "Foto".
std::string export_media_credit(const Media& media) {
    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty()) out += " · ";
        out += part;
    };
    if (!media.creator.empty()) {
        const char* kind = media.media_type == "audio"      ? "Rekaman"
                           : media.media_type == "video"    ? "Video"
                           : media.media_type == "document" ? "Oleh"
                                                            : "Foto";
        add(fmt::format("{}: {}", kind, media.creator));
    }
    if (!media.rights_holder.empty()) add(fmt::format("\u00A9 {}", media.rights_holder));
    if (!media.license.empty()) add(media.license);
    return out;
}

ExportMedia export_media_build(const std::filesystem::path& project_folder, const Media& media,
                               const std::optional<std::string>& caption_override) {
    ExportMedia m;
    m.id = media.id;
    m.rel = media.file_path;
    m.abs = project_folder / "media" / media.file_path;
    const auto slash = media.file_path.rfind('/');
    // Only the part after the last slash is kept: "a/b.jpg" gives "b.jpg".
    m.file_name = slash == std::string::npos ? media.file_path : media.file_path.substr(slash + 1);
    m.media_type = media.media_type;
    m.mime = media.mime;
    // An override that is present but empty still wins, so a link can blank the caption of its
    // media.
    m.caption = caption_override ? *caption_override : media.caption;
    m.creator = media.creator;
    m.license = media.license;
    m.rights = media.rights_holder;
    m.source_url = media.source_url;
    m.width = media.width;
    m.height = media.height;
    m.watermark = media.watermark;
    m.credit = export_media_credit(media);
    return m;
}

std::vector<ExportMedia> export_media_items(const std::vector<MediaLink>& links, const ExportOptions& options,
                                            const std::filesystem::path& project_folder) {
    std::vector<ExportMedia> out;
    for (const auto& link : links) {
        // Links with a topic are left to the sections, so that an item is not listed in both
        // places.
        if (link.topic_id || !media_wanted(link, options)) continue;
        out.push_back(export_media_build(project_folder, *link.media, link.caption_override));
    }
    return out;
}

std::vector<AltName> vernacular_names_split(const std::vector<AltName>& names) {
    return names_of_types(names, {"vernacular", "local"});
}

std::vector<AltName> synonyms_split(const std::vector<AltName>& names) { return names_of_types(names, {"synonym"}); }

// The result holds views into the caller's strings and must not outlive them; the same goes for
// the taxon passed to the overload below.
GenusParts export_genus_parts(std::string_view rank, std::string_view genus, std::string_view specific_epithet,
                              std::string_view infraspecific_epithet) {
    if (rank_is_above_genus(rank)) return {};
    return {genus, specific_epithet, infraspecific_epithet};
}

GenusParts export_genus_parts(const Taxon& t) {
    return export_genus_parts(t.rank, t.genus, t.specific_epithet, t.infraspecific_epithet);
}

Result<ExportEntity> export_entity_load_flat(OpenProject& project, int64_t id, const ExportOptions& options,
                                             const std::vector<Topic>& topics) {
    db::Connection& conn = project.connection;
    ExportEntity e;
    TK_ASSIGN(e.taxon, taxon_load(conn, id));
    TK_ASSIGN(e.alt_names, alt_names_load(conn, id));
    TK_ASSIGN(auto contents, topic_contents_load(conn, id));
    std::vector<MediaLink> links;
    if (options.include_media) {
        // Without media `links` stays empty, which leaves both the sections and the bundle's own
        // list without items.
        TK_ASSIGN(links, taxon_media_load(conn, id));
    }
    for (const Topic& topic : topics) {
        if (topic.excluded && !options.include_excluded) continue;
        ExportSection s;
        // The first content row of the topic is used and later ones are ignored.
        for (const auto& c : contents) {
            if (c.topic_id == topic.id) {
                s.html = c.html;
                break;
            }
        }
        for (const auto& link : links) {
            // A link without a topic matches none here and is picked up by `export_media_items`
            // below. A link whose topic is skipped, or is not in `topics`, ends up in neither
            // list.
            if (link.topic_id != topic.id || !media_wanted(link, options)) continue;
            s.media.push_back(export_media_build(project.path, *link.media, link.caption_override));
        }
        // Emptiness is judged on the stored html, not on the plain text made from it. A topic with
        // media but no text still gets a section.
        if (s.html.empty() && s.media.empty()) continue;
        s.topic_id = topic.id;
        s.title = topic.title;
        s.group = topic.group_name;
        s.dwc_term = topic.dwc_term;
        s.hide_heading = topic.hide_heading;
        s.color = topic.color;
        s.plain = html_to_text(s.html);
        e.sections.push_back(std::move(s));
    }
    e.media = export_media_items(links, options, project.path);
    e.slug = slugify(e.taxon.scientific_name);
    e.vernacular = vernacular_names_split(e.alt_names);
    e.synonyms = synonyms_split(e.alt_names);
    TK_ASSIGN(e.status, taxon_status_load(conn, id));
    return e;
}

Result<ExportEntity> export_entity_load(OpenProject& project, int64_t id, const ExportOptions& options,
                                        const std::vector<Topic>& topics) {
    db::Connection& conn = project.connection;
    // Comes first, so an unknown id fails before the relations are read.
    TK_ASSIGN(auto e, export_entity_load_flat(project, id, options, topics));
    TK_ASSIGN(e.children, taxon_children_load(conn, id));
    TK_ASSIGN(e.lineage, lineage_load(conn, id));
    TK_ASSIGN(e.references, references_load(conn, id));
    if (options.include_occurrences) {
        TK_ASSIGN(e.occurrences, occurrences_load(conn, id));
    }
    return e;
}

}  // namespace tk
