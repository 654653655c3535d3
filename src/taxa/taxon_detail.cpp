#include "taxa/taxon_detail.h"

#include "repo/records.h"
#include "repo/taxon_detail_reads.h"
#include "repo/taxon_reads.h"

namespace tk {

namespace {

template <class T, class F>
OrderedJson array_of(const std::vector<T>& items, F fn) {
    OrderedJson out = OrderedJson::array();
    for (const T& item : items) out.push_back(fn(item));
    return out;
}

}  // namespace

Result<OrderedJson> taxon_detail_json(db::Connection& conn, int64_t id) {
    OrderedJson out = OrderedJson::object();
    TK_ASSIGN(Taxon taxon, taxon_load(conn, id));
    out["taxon"] = taxon_to_json(taxon);
    TK_ASSIGN(auto lineage, lineage_load(conn, id));
    out["lineage"] = array_of(lineage, lineage_entry_to_json);
    TK_ASSIGN(auto alt_names, alt_names_load(conn, id));
    out["altNames"] = array_of(alt_names, alt_name_to_json);
    TK_ASSIGN(auto contents, topic_contents_load(conn, id));
    out["contents"] = array_of(contents, topic_content_to_json);
    TK_ASSIGN(auto subsets, taxon_subset_ids_load(conn, id));
    out["subsets"] = OrderedJson(subsets);
    TK_ASSIGN(auto media, taxon_media_load(conn, id));
    out["media"] = array_of(media, media_link_to_json);
    TK_ASSIGN(auto references, references_load(conn, id));
    out["references"] = array_of(references, reference_to_json);
    TK_ASSIGN(auto occurrences, occurrences_load(conn, id));
    out["occurrences"] = occurrences_to_json(occurrences);
    TK_ASSIGN(int64_t children, taxon_live_child_count(conn, id));
    out["childCount"] = children;
    TK_ASSIGN(auto status, taxon_status_load(conn, id));
    out["status"] = status ? taxon_status_to_json(*status) : OrderedJson(nullptr);
    return out;
}

}  // namespace tk
