/*
 * Imports XML files of Entity elements into a project as taxa, topics, contents and media links.
 * Each file is first parsed completely into plain structs, and only then does EntityImport write
 * them, so a malformed file contributes nothing. All writes of a run share one transaction. Parent
 * links wait until every file has been written, since they refer to taxa by name; the search
 * index, the kept counts and the log entry follow, and the commit comes last. A failed write or
 * checkpoint undoes the whole run, while an unreadable file in a folder is merely passed over.
 */
#include "import/xml_entity_import.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/kept_counts.h"
#include "html/html_text.h"
#include "import/import_media.h"
#include "import/xml_stream.h"
#include "lib/unicode.h"
#include "lib/user_file.h"
#include "names/scientific_name.h"
#include "repo/contents.h"
#include "repo/import_writes.h"
#include "repo/media_link_rows.h"
#include "repo/taxon_writes.h"
#include "repo/topics.h"

namespace tk {

namespace fs = std::filesystem;

namespace {

struct XmlAsset {
    std::string file, caption, photographer, copyright;
};
struct XmlTopic {
    std::string name, content;
    std::vector<XmlAsset> assets;
};
// An entity as read, before anything is looked up: `childof` holds the parent's name, not an id.
// `assets` takes the items outside a topic; those inside one stay with their XmlTopic, so that the
// media link can carry the topic.
struct XmlEntity {
    std::string name, childof, author, description, identifier;
    std::vector<XmlTopic> topics;
    std::vector<XmlAsset> assets;
};

// Compares without regard to case, so "a.XML" counts. A name whose only dot comes first, such as
// ".xml", is a hidden file without an extension and does not.
bool xml_extension(const fs::path& p) {
    std::string name = p.filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return ascii_iequals(std::string_view(name).substr(dot + 1), "xml");
}

void list_into(const fs::path& folder, std::set<fs::path>& visited, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    // The canonical path identifies a folder however it was reached, so a symbolic link back to a
    // parent ends the recursion here instead of looping. A folder that cannot be resolved or
    // opened is skipped without an error.
    if (ec || !visited.insert(real).second) return;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> entries;
    for (const auto& e : it) entries.push_back(e.path());
    for (const auto& p : entries) {
        std::error_code kind_ec;
        if (fs::is_directory(p, kind_ec)) list_into(p, visited, out);
        else if (xml_extension(p)) out.push_back(p);
    }
}

// Nothing but a whole well-formed file counts: a file the reader rejects,
// or one cut short, gives none of its entities. A self-closing element
// stands for nothing: an entity, topic or item carries what it says inside.
Result<std::vector<XmlEntity>> entities_read(std::string_view doc) {
    XmlStream reader(doc, "", XmlStreamOptions{.html_entities = true});
    std::vector<std::string> stack;
    std::string text;
    std::optional<XmlEntity> entity;
    std::optional<XmlTopic> topic;
    std::optional<XmlAsset> item;
    std::vector<XmlEntity> done;
    bool skip_end = false;
    for (;;) {
        TK_ASSIGN(XmlNode node, reader.next());
        if (node == XmlNode::eof) break;
        switch (node) {
            case XmlNode::text: text += reader.text(); break;
            case XmlNode::start: {
                if (reader.self_closing()) {
                    // This relies on the reader following a self-closing start with an end event
                    // of its own. Such an element is never pushed, so its end must not pop the
                    // stack. The collected text is left alone too: "a<br/>b" inside Content gives
                    // "ab".
                    skip_end = true;
                    break;
                }
                // Dropping the text gathered so far keeps the whitespace between tags out of the
                // next element's value.
                text.clear();
                const std::string_view name = reader.local();
                auto attr = [&](std::string_view local) { return std::string(reader.attr(local).value_or("")); };
                if (name == "Entity") {
                    entity.emplace();
                    entity->name = attr("name");
                    entity->childof = attr("childof");
                } else if (name == "Topic") {
                    topic.emplace();
                    topic->name = attr("name");
                } else if (name == "Item") {
                    item.emplace();
                }
                stack.emplace_back(name);
                break;
            }
            case XmlNode::end: {
                if (skip_end) {
                    skip_end = false;
                    break;
                }
                const std::string name(reader.local());
                stack.pop_back();
                std::string value = std::move(text);
                text.clear();
                // After the pop the top of the stack is the parent, or nothing when the outermost
                // element closes. Identifier, Description and Author count only directly under
                // Entity; elements of the same name deeper down, for example in a Topic, are
                // ignored.
                const std::string_view up = stack.empty() ? std::string_view() : std::string_view(stack.back());
                if (name == "Entity") {
                    if (entity) done.push_back(std::move(*entity));
                    entity.reset();
                } else if (name == "Topic") {
                    if (topic && entity) entity->topics.push_back(std::move(*topic));
                    topic.reset();
                } else if (name == "Item") {
                    // An open topic takes the item ahead of the entity. An item outside both is
                    // dropped.
                    if (item) {
                        if (topic) topic->assets.push_back(std::move(*item));
                        else if (entity) entity->assets.push_back(std::move(*item));
                    }
                    item.reset();
                } else if (entity && up == "Entity" && name == "Identifier") {
                    entity->identifier = value;
                } else if (entity && up == "Entity" && name == "Description") {
                    entity->description = value;
                } else if (entity && up == "Entity" && name == "Author") {
                    entity->author = value;
                } else if (topic && name == "Content") {
                    topic->content = value;
                } else if (item && name == "file") {
                    // Paths written with backslashes become "foto/a.jpg" style, so they split into
                    // folders on platforms where a backslash is an ordinary character.
                    std::replace(value.begin(), value.end(), '\\', '/');
                    item->file = value;
                } else if (item && name == "caption") {
                    item->caption = value;
                } else if (item && name == "photographer") {
                    item->photographer = value;
                } else if (item && name == "copyright") {
                    item->copyright = value;
                }
                break;
            }
            case XmlNode::eof: break;
        }
    }
    return done;
}

bool is_scientific_name_topic(const std::string& name) {
    return ascii_iequals(name, "scientific name");
}

// Totals over the whole run. `created` and `updated` count Entity elements, not distinct taxa: a
// name that appears twice can add one to each. `media` counts links added, so one picture used by
// two entities counts twice.
struct Counts {
    int64_t created = 0, updated = 0, media = 0, missing = 0;
};

// One instance serves all files of a run, so `counts` and `parents` build up across them. It keeps
// references to the connection and the media store, which must both outlive it.
class EntityImport {
public:
    EntityImport(OpenProject& p, ImportedMedia& files) : conn_(p.connection), files_(files) {}

    // An entity without a name is passed over and not counted. For a taxon that already exists,
    // the author, description and identifier from the file are not applied; only its topics, media
    // and parent link are. An error returned from here ends the whole import.
    Status entity(const XmlEntity& e, const fs::path& base) {
        const std::string name = utf8_trim(e.name);
        if (name.empty()) return {};
        const NameKey parsed = scientific_name_key(name);
        const std::string& lookup = parsed.name;
        TK_ASSIGN(auto found, taxon_find_by_name(conn_, lookup));
        int64_t id = 0;
        if (found) {
            id = *found;
            ++counts.updated;
        } else {
            Taxon t;
            t.scientific_name = lookup;
            t.authorship = parsed.authorship;
            if (parsed.informal) t.rank = "species";  // a morphospecies, not a genus
            t.author = e.author;
            t.description = e.description;
            if (!e.identifier.empty()) t.notes = fmt::format("ID asal: {}", e.identifier);
            TK_ASSIGN(id, taxon_record_insert(conn_, t, true));
            ++counts.created;
        }
        // The parent may come later in this file or in another one, so only the pair of id and
        // name is noted here.
        if (std::string parent = utf8_trim(e.childof); !parent.empty()) parents.emplace_back(id, parent);
        for (const auto& topic : e.topics) {
            const std::string title = utf8_trim(topic.name);
            // Skipping happens before the asset loop, so the items of an untitled or "scientific
            // name" topic are not imported either.
            if (title.empty() || is_scientific_name_topic(topic.name)) continue;
            // Topics are shared by title: the first entity to use a new title creates the topic,
            // and later ones find it.
            TK_ASSIGN(auto topic_id, topic_find_by_title(conn_, title));
            if (!topic_id) {
                Topic t;
                t.title = title;
                TK_ASSIGN(int64_t made, topic_upsert(conn_, t));
                topic_id = made;
            }
            // Blank content is not written, so an empty Content element does not replace what the
            // taxon already has under this topic. Its media are still linked.
            if (!utf8_trim(topic.content).empty())
                TK_TRY(content_write(conn_, id, *topic_id, content_html_clean(topic.content), true));
            for (const auto& a : topic.assets) TK_TRY(asset(a, base, id, topic_id));
        }
        for (const auto& a : e.assets) TK_TRY(asset(a, base, id, std::nullopt));
        return {};
    }

    Counts counts;
    std::vector<std::pair<int64_t, std::string>> parents;

private:
    // Media that cannot be brought in are counted as missing and do not stop the import; only a
    // failure to write the link does. No topic means the item belongs to the entity itself.
    Status asset(const XmlAsset& a, const fs::path& base, int64_t taxon, std::optional<int64_t> topic) {
        auto media = asset_media_import(a, base);
        if (!media) {
            ++counts.missing;
            return {};
        }
        TK_TRY(media_link_add(conn_, *media, taxon, topic, std::nullopt));
        ++counts.media;
        return {};
    }

    // Looks beside the XML file first, then in its "Assets" folder: for "foto/a.jpg" next to
    // /x/d.xml that is /x/foto/a.jpg, then /x/Assets/foto/a.jpg. A refused path, an absent file
    // and a failed import all return none, which the caller counts as missing.
    std::optional<int64_t> asset_media_import(const XmlAsset& a, const fs::path& base) {
        auto rel = relative_media_path(a.file);
        if (!rel) return std::nullopt;
        std::error_code ec;
        fs::path candidate = base / *rel;
        if (!fs::exists(candidate, ec)) {
            candidate = base / "Assets" / *rel;
            if (!fs::exists(candidate, ec)) return std::nullopt;
        }
        auto got = files_.import(conn_, candidate);
        if (!got) return std::nullopt;
        // Credits are written only for a medium this import created, so one that was already there
        // keeps its own. A failure to store them is ignored and the medium is still linked.
        if (got->created)
            (void)media_credits_set(conn_, got->id, content_html_clean(a.caption), a.photographer, std::nullopt,
                                    a.copyright);
        return got->id;
    }

    db::Connection& conn_;
    ImportedMedia& files_;
};

}  // namespace

std::vector<fs::path> xml_files_list(const fs::path& folder) {
    std::vector<fs::path> out;
    std::set<fs::path> visited;
    list_into(folder, visited, out);
    // Path comparison goes component by component.
    std::stable_sort(out.begin(), out.end());
    return out;
}

Result<OrderedJson> xml_entity_folder_import(OpenProject& project, const fs::path& path, JobCtx& ctx) {
    std::error_code ec;
    std::vector<fs::path> files;
    // One file chosen on its own must be what the import reads: a file that
    // cannot be read, is not well-formed or holds no entity is the user's
    // mistake to hear about, where a folder's stray files are passed over.
    const bool single = !fs::is_directory(path, ec);
    // Filled only for a single file, which is parsed before the transaction opens, so a bad choice
    // fails before anything is written. The loop below uses this result instead of reading the
    // file again.
    std::vector<std::vector<XmlEntity>> single_entities;
    if (!single) {
        files = xml_files_list(path);
        if (files.empty()) return fail("Tidak ada berkas XML yang ditemukan");
    } else if (fs::exists(path, ec)) {
        const std::string shown = path.string();
        auto bytes = user_file_read(path);
        if (!bytes) return fail(std::move(bytes).error().wrap(fmt::format("Gagal membaca {}", shown)));
        auto entities = entities_read(*bytes);
        if (!entities)
            return fail(std::move(entities).error().wrap(fmt::format("Berkas {} bukan dokumen XML yang bisa diimpor", shown)));
        if (entities->empty())
            return fail(Error(fmt::format("Berkas {} bukan dokumen XML yang bisa diimpor", shown))
                            .caused_by("tidak ada ekspor proyek Tanakora maupun elemen <Entity> di dalamnya"));
        files.push_back(path);
        single_entities.push_back(std::move(*entities));
    } else {
        // Nothing to read is no success with zero counts.
        return fail(fmt::format("Berkas atau folder tidak ditemukan: {}", path.string()));
    }

    auto& conn = project.connection;
    TK_ASSIGN(db::Tx tx, db::Tx::begin(conn));
    // Pausing and repairing the kept counts, and deleting media after a failure, happen only when
    // this call owns the transaction.
    const bool began = tx.owns();
    ImportedMedia media(project.path);
    EntityImport importer(project, media);
    // The lambda turns every early return of the TK macros, and a failed commit, into one
    // `outcome`, so the cleanup below stands in a single place.
    auto outcome = [&]() -> Status {
        if (began) TK_TRY(db::kept_counts_pause(conn));
        for (size_t i = 0; i < files.size(); ++i) {
            TK_TRY(job_checkpoint(ctx));
            // The index is the number of files already finished: three files report 0, 1 and 2 of
            // 3.
            job_progress(ctx, i, files.size(), utf8_lossy(files[i].filename().string()));
            if (single) {
                for (const auto& e : single_entities[0]) TK_TRY(importer.entity(e, files[i].parent_path()));
                continue;
            }
            auto bytes = user_file_read(files[i]);
            if (!bytes) continue;
            auto entities = entities_read(*bytes);
            if (!entities) continue;
            // Unlike a read or parse failure, an error while writing is not skipped, since the
            // file's entities may be half stored by then.
            for (const auto& e : *entities) TK_TRY(importer.entity(e, files[i].parent_path()));
        }
        // By now every entity has its id, so a child in a.xml finds a parent from b.xml, or one
        // the project already had. An unknown parent, or a taxon naming itself, leaves the taxon
        // without a new link.
        for (const auto& [taxon, parent_name] : importer.parents) {
            TK_ASSIGN(auto parent, taxon_find_by_name(conn, parent_name));
            if (!parent || *parent == taxon) continue;
            // A link that would close a loop is left out.
            TK_TRY(taxon_parent_link_set(conn, taxon, *parent));
        }
        // Runs after the last change to the taxa and before the commit, so index and data are
        // stored or undone together.
        TK_TRY(search_index_rebuild(conn));
        if (began) TK_TRY(db::kept_counts_repair(conn));
        (void)change_log_add(conn, log_action::kImport, log_entity::kTaxon, std::nullopt,
                             fmt::format("Impor XML entitas: {} baru, {} diperbarui", importer.counts.created,
                                         importer.counts.updated));
        return tx.commit();
    }();
    if (!outcome) {
        tx.rollback();
        // A database rollback does not reach files on disk, so the media brought in by this run
        // are removed separately.
        if (began) media.remove_all();
        return fail(std::move(outcome).error());
    }
    OrderedJson report;
    report["created"] = importer.counts.created;
    report["media"] = importer.counts.media;
    report["missingMedia"] = importer.counts.missing;
    report["updated"] = importer.counts.updated;
    return report;
}

}  // namespace tk
