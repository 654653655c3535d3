#include "repo/remote_photo_rows.h"

namespace tk {

namespace {

constexpr const char* kCreditsSet =
    "UPDATE media SET caption=?2, creator=?3, license=?4, source_url=?5, rights_holder=?6 WHERE id=?1";
constexpr const char* kTaxonLinkExists =
    "SELECT EXISTS(SELECT 1 FROM media_link WHERE media_id=?1 AND taxon_id=?2 AND topic_id IS NULL)";

}  // namespace

Status media_credits_set(db::Connection& conn, int64_t media_id, const MediaCredits& c) {
    TK_ASSIGN(auto st, conn.prepare(kCreditsSet));
    st.bind(1, media_id)
        .bind(2, c.caption)
        .bind(3, c.creator)
        .bind(4, c.license)
        .bind(5, c.source_url)
        .bind(6, c.rights_holder);
    return st.run();
}

Result<bool> media_taxon_link_exists(db::Connection& conn, int64_t media_id, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare(kTaxonLinkExists));
    st.bind(1, media_id).bind(2, taxon_id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return false;
    TK_ASSIGN(int64_t v, st.int64(0));
    return v != 0;
}

}  // namespace tk
