/*
 * Opens a fresh project and fills its tables through prepared inserts, throwing a runtime_error
 * that names the step when a statement fails to run. The adding helpers return the new row id,
 * which tests pass on to link taxa, topics and media. None of them writes the search rows, so
 * reindex has to run after the last change a search should see.
 */
#include "support/query_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tk::testing {

namespace {

void check(const Status& s, const std::string& what) {
    if (!s) throw std::runtime_error(what + ": " + s.error().text());
}

}  // namespace

OpenProject make_project(const TempDir& dir) {
    // An empty file is enough, since opening the project brings it to the current schema.
    write_file(dir / "data.sqlite", "");
    auto p = project_folder_open(dir.path());
    if (!p) throw std::runtime_error(p.error().text());
    return std::move(*p);
}

void sql(db::Connection& c, const std::string& text) { check(c.exec(text), text); }

int64_t add_taxon(db::Connection& c, const TaxonSpec& s) {
    auto st = c.prepare(
                   "INSERT INTO taxon(scientific_name, rank, family, parent_id, authorship) VALUES(?1, ?2, ?3, ?4, ?5)")
                  .value();
    st.bind(1, s.name).bind(2, s.rank).bind(3, s.family).bind(4, s.parent).bind(5, s.authorship);
    check(st.run(), "add_taxon");
    // The id must be read before another insert on this connection replaces it.
    return c.last_insert_id();
}

// `assignments` is pasted in as SQL, so it may hold expressions such as datetime('now'), but ?1 is
// taken by the id. An id without a row changes nothing and raises no error.
void set_taxon(db::Connection& c, int64_t id, const std::string& assignments) {
    auto st = c.prepare("UPDATE taxon SET " + assignments + " WHERE id = ?1").value();
    st.bind(1, id);
    check(st.run(), "set_taxon");
}

// The row stays in the table; reindex then leaves it out.
void trash_taxon(db::Connection& c, int64_t id) { set_taxon(c, id, "deleted_at = datetime('now')"); }

int64_t add_alt(db::Connection& c, int64_t taxon, const std::string& name, const std::string& type,
                int64_t sort_order) {
    auto st = c.prepare("INSERT INTO alt_name(taxon_id, name, name_type, sort_order) VALUES(?1, ?2, ?3, ?4)").value();
    st.bind(1, taxon).bind(2, name).bind(3, type).bind(4, sort_order);
    check(st.run(), "add_alt");
    return c.last_insert_id();
}

int64_t add_topic(db::Connection& c, const std::string& title, bool excluded, int64_t sort_order,
                  const std::string& group) {
    auto st = c.prepare("INSERT INTO topic(title, excluded, sort_order, group_name) VALUES(?1, ?2, ?3, ?4)").value();
    st.bind(1, title).bind(2, excluded).bind(3, sort_order).bind(4, group);
    check(st.run(), "add_topic");
    return c.last_insert_id();
}

void add_content(db::Connection& c, int64_t taxon, int64_t topic, const std::string& plain) {
    // ?3 is used twice, so html and plain hold the same text.
    auto st = c.prepare("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES(?1, ?2, ?3, ?3)").value();
    st.bind(1, taxon).bind(2, topic).bind(3, plain);
    check(st.run(), "add_content");
}

int64_t add_media(db::Connection& c, const std::string& file, const std::string& type, const std::string& caption) {
    // ?1 fills both the path and the original name. No file is created.
    auto st = c.prepare("INSERT INTO media(file_path, original_name, media_type, caption) VALUES(?1, ?1, ?2, ?3)")
                  .value();
    st.bind(1, file).bind(2, type).bind(3, caption);
    check(st.run(), "add_media");
    return c.last_insert_id();
}

int64_t link_media(db::Connection& c, int64_t media, std::optional<int64_t> taxon, bool primary,
                   int64_t sort_order) {
    auto st =
        c.prepare("INSERT INTO media_link(media_id, taxon_id, is_primary, sort_order) VALUES(?1, ?2, ?3, ?4)").value();
    st.bind(1, media).bind(2, taxon).bind(3, primary).bind(4, sort_order);
    check(st.run(), "link_media");
    return c.last_insert_id();
}

// Each rowid is the taxon id, which ties a hit to its taxon. COALESCE is needed because
// group_concat over no rows is NULL, and joining NULL with || would turn the whole names text into
// NULL.
void reindex(db::Connection& c) {
    sql(c,
        "DELETE FROM search_index;"
        "INSERT INTO search_index(rowid, names, content) SELECT t.id, "
        "t.scientific_name || ' ' || t.authorship || ' ' || t.family || ' ' || t.genus || ' ' || "
        "COALESCE((SELECT group_concat(name, ' ') FROM alt_name WHERE taxon_id = t.id), ''), "
        "COALESCE((SELECT group_concat(plain, ' ') FROM taxon_topic WHERE taxon_id = t.id), '') "
        "FROM taxon t WHERE t.deleted_at IS NULL");
}

}  // namespace tk::testing
