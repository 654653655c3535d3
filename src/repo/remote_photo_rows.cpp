/*
 * Overwrites the five credit columns of one media row, found by its id. An id that matches no row
 * changes nothing and is still a success.
 */
#include "repo/remote_photo_rows.h"

namespace tk {

namespace {

constexpr const char* kCreditsSet =
    "UPDATE media SET caption=?2, creator=?3, license=?4, source_url=?5, rights_holder=?6 WHERE id=?1";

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

}  // namespace tk
