/*
 * Gathers a taxon's record and everything attached to it through a series of reads on one
 * connection, then turns the whole into JSON. The first read that fails ends the load, so no
 * partly filled detail is returned.
 */
#include "taxa/taxon_detail.h"

#include "repo/taxon_detail_reads.h"
#include "repo/taxon_reads.h"

namespace tk {

// Serves as the writer for the detail's media field.
OrderedJson media_links_to_json(const std::vector<MediaLink>& links) {
    return json_array_of(links, media_link_to_json);
}

Result<TaxonDetail> taxon_detail_load(db::Connection& conn, int64_t id) {
    TaxonDetail d;
    TK_ASSIGN(d.taxon, taxon_load(conn, id));
    TK_ASSIGN(d.lineage, lineage_load(conn, id));
    TK_ASSIGN(d.alt_names, alt_names_load(conn, id));
    TK_ASSIGN(d.contents, topic_contents_load(conn, id));
    TK_ASSIGN(d.subsets, taxon_subset_ids_load(conn, id));
    TK_ASSIGN(d.media, taxon_media_load(conn, id));
    TK_ASSIGN(d.references, references_load(conn, id));
    TK_ASSIGN(d.occurrences, occurrences_load(conn, id));
    TK_ASSIGN(d.child_count, taxon_live_child_count(conn, id));
    TK_ASSIGN(d.status, taxon_status_load(conn, id));
    return d;
}

Result<OrderedJson> taxon_detail_json(db::Connection& conn, int64_t id) {
    TK_ASSIGN(TaxonDetail d, taxon_detail_load(conn, id));
    return record_to_json(d);
}

}  // namespace tk
