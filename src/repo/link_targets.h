// What the site's auto-linker may link to: the live taxa with their ranks
// and the glossary terms that allow linking, each with its main term.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

struct LinkTaxonRow {
    int64_t id = 0;
    std::string scientific_name;
    std::string rank;
};
// Every taxon not deleted, in table order.
Result<std::vector<LinkTaxonRow>> link_taxa_load(db::Connection& conn);

struct LinkTermRow {
    std::string term;        // as written
    std::string main_term;   // the alias's target, else the term itself
    std::string definition;  // the main term's
    int64_t set_id = 0;      // the set whose entry the link opens: the main term's
};
// Terms neither excluded nor marked "no link". An alias links even when its
// main term is excluded.
Result<std::vector<LinkTermRow>> link_terms_load(db::Connection& conn);

}  // namespace tk
