// A small project built row by row for the query tests. Rows go in with plain
// SQL so that a test states exactly what the database holds; the full-text
// rows are then written the way the system keeps them (names: scientific
// name, authorship, family, genus and every alternative name; content: the
// plain topic texts; live taxa only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"
#include "db/project_folder.h"
#include "support/temp_dir.h"

namespace tk::testing {

OpenProject make_project(const TempDir& dir);

struct TaxonSpec {
    std::string name;
    std::string rank = "species";
    std::string family;
    std::optional<int64_t> parent;
    std::string authorship;
};

int64_t add_taxon(db::Connection& c, const TaxonSpec& spec);
// Runs "UPDATE taxon SET {assignments} WHERE id = ?".
void set_taxon(db::Connection& c, int64_t id, const std::string& assignments);
void trash_taxon(db::Connection& c, int64_t id);
int64_t add_alt(db::Connection& c, int64_t taxon, const std::string& name, const std::string& type = "vernacular",
                int64_t sort_order = 0);
int64_t add_topic(db::Connection& c, const std::string& title, bool excluded = false, int64_t sort_order = 0,
                  const std::string& group = "");
void add_content(db::Connection& c, int64_t taxon, int64_t topic, const std::string& plain);
int64_t add_media(db::Connection& c, const std::string& file, const std::string& type = "image",
                  const std::string& caption = "");
int64_t link_media(db::Connection& c, int64_t media, std::optional<int64_t> taxon, bool primary = false,
                   int64_t sort_order = 0);
// Rewrites every full-text row.
void reindex(db::Connection& c);
// Runs one statement and fails the test on error.
void sql(db::Connection& c, const std::string& text);

}  // namespace tk::testing
