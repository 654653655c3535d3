// Reads over a whole selection of taxa at once, for the exports of large
// projects. The selection goes into a temporary table once, numbered in its
// own order (repeats kept), and each list hanging off the taxa is then one
// statement walking that table: its rows come grouped by that number and,
// inside a group, in the order the per-taxon reads of `repo/taxon_reads`
// give them. Two hundred thousand taxa cost seven statements instead of a
// million and a half, and no row is built into a record it never needed.
//
// Every statement's column 0 is the position in the selection (from 0);
// the columns after it are listed with each statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

class TaxonIdSet {
public:
    // Fills the table; `conn` must outlive the set, which drops the table.
    static Result<TaxonIdSet> create(db::Connection& conn, const std::vector<int64_t>& ids);
    TaxonIdSet(TaxonIdSet&& other) noexcept;
    TaxonIdSet& operator=(TaxonIdSet&&) = delete;
    ~TaxonIdSet();

    // Every position, the taxon's columns NULL when no taxon has the id:
    // id, parent_id, rank, scientific_name, authorship, taxonomic_status,
    // kingdom, phylum, class, order, family, genus, specific_epithet,
    // infraspecific_epithet, description, powo_id, gbif_key, iucn_category,
    // author.
    Result<db::Stmt> taxa();
    // Names of type "synonym" by sort order and id: id, name, authorship.
    Result<db::Stmt> synonyms();
    // Names of type "vernacular", then "local", each by sort order and id:
    // name, language, region, source.
    Result<db::Stmt> vernacular();
    // Contents of existing topics, by the topics' order: topic_id, html,
    // the taxon's author.
    Result<db::Stmt> contents();
    // Media links: those without a topic first, then those of each existing
    // topic by the topics' order, each group primary first, then by sort
    // order and link id. topic_id (NULL without one), media id, file_path,
    // media_type, mime, the caption (the link's own when it has one),
    // creator, license, rights_holder, source_url, excluded.
    Result<db::Stmt> media();
    // References by citation: citation, doi, url, year.
    Result<db::Stmt> references();
    // Taxa with an IUCN category: id, iucn_category.
    Result<db::Stmt> iucn_categories();
    // Occurrences, latest event date first: id, basis_of_record, event_date,
    // locality, province, country_code, latitude, longitude, recorded_by,
    // catalog_number, remarks, the taxon's scientific_name.
    Result<db::Stmt> occurrences();

private:
    TaxonIdSet(db::Connection& conn, std::string table) : conn_(&conn), table_(std::move(table)) {}
    Result<db::Stmt> prepare(std::string_view sql_with_table);
    db::Connection* conn_;
    std::string table_;
};

// A text column of the current row where the engine holds it, valid until
// the statement steps again: the strict reader's checks (TEXT, valid UTF-8)
// and its very failure, without a copy.
Result<std::string_view> text_view(db::Stmt& st, int index);

}  // namespace tk
