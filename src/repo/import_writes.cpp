/*
 * Supplies an import with duplicate checks, a topic lookup and two updates, all through cached
 * statements because they run again for record after record. The existence checks share one helper
 * that turns a SELECT EXISTS answer into a bool, and they write nothing, so skipping or inserting
 * is left to the caller. Parent links are checked against the rows already in the taxon table, so
 * the chain above a parent must be stored before a link to it is asked for.
 */
#include "repo/import_writes.h"

#include "lib/text_form.h"

namespace tk {

namespace {

// Deeper than any real tree; keeps a damaged chain from looping.
constexpr int kAncestorWalkMax = 1000;

constexpr const char* kParentOf = "SELECT parent_id FROM taxon WHERE id = ?1";
constexpr const char* kParentSet = "UPDATE taxon SET parent_id = ?2 WHERE id = ?1";
constexpr const char* kTopicByTerm = "SELECT id FROM topic WHERE dwc_term = ?1 LIMIT 1";
constexpr const char* kAltExists =
    "SELECT EXISTS(SELECT 1 FROM alt_name WHERE taxon_id=?1 AND name=?2 COLLATE NOCASE AND name_type=?3)";
constexpr const char* kRefExists =
    "SELECT EXISTS(SELECT 1 FROM reference r JOIN taxon_reference x ON x.reference_id=r.id "
    "WHERE x.taxon_id=?1 AND r.citation=?2)";
// IS instead of = lets a missing coordinate match a missing one, since NULL = NULL is not true in
// SQL. Coordinates must be equal exactly, without tolerance: 1.25 and 1.2501 are two occurrences.
constexpr const char* kOccExists =
    "SELECT EXISTS(SELECT 1 FROM occurrence WHERE taxon_id=?1 AND latitude IS ?2 AND longitude IS ?3 "
    "AND event_date=?4 AND catalog_number=?5)";
constexpr const char* kTermExists =
    "SELECT EXISTS(SELECT 1 FROM glossary_term WHERE set_id=?1 AND term=?2 COLLATE NOCASE)";
// Two statements, so that an import without a licence leaves the stored one untouched.
constexpr const char* kCreditsSet = "UPDATE media SET caption=?2, creator=?3, rights_holder=?4 WHERE id=?1";
constexpr const char* kCreditsLicenseSet =
    "UPDATE media SET caption=?2, creator=?3, rights_holder=?4, license=?5 WHERE id=?1";

Result<bool> exists(db::Stmt& st) {
    TK_ASSIGN(bool row, st.step());
    if (!row) return false;
    TK_ASSIGN(int64_t v, st.int64(0));
    return v != 0;
}

}  // namespace

// Climbs from the proposed parent towards the root. If taxon 5 is to go under 9 and 9 already lies
// under 5, the second step meets 5 and the link is refused; a taxon named as its own parent is
// caught in the first step.
Result<bool> taxon_parent_link_set(db::Connection& conn, int64_t taxon_id, int64_t parent_id) {
    std::optional<int64_t> ancestor = parent_id;
    for (int i = 0; i < kAncestorWalkMax && ancestor; ++i) {
        if (*ancestor == taxon_id) return false;
        TK_ASSIGN(auto st, conn.prepare_cached(kParentOf));
        st.bind(1, *ancestor);
        TK_ASSIGN(bool row, st.step());
        // The id just looked up stays in `ancestor`, so a chain that ends at a missing row, or a
        // parent that does not exist, is refused below. Only a NULL parent, which marks a root,
        // empties it and allows the write.
        if (!row) break;
        TK_ASSIGN(ancestor, st.opt_int64(0));
    }
    if (ancestor) return false;  // a chain too deep to check is not extended
    TK_ASSIGN(auto st, conn.prepare_cached(kParentSet));
    st.bind(1, taxon_id).bind(2, parent_id);
    TK_TRY(st.run());
    return true;
}

Result<std::optional<int64_t>> topic_find_by_dwc_term(db::Connection& conn, std::string_view term) {
    TK_ASSIGN(auto st, conn.prepare_cached(kTopicByTerm));
    st.bind(1, term);
    TK_ASSIGN(bool row, st.step());
    // No match is a successful answer with an empty value, kept apart from a database error.
    if (!row) return std::optional<int64_t>{};
    TK_ASSIGN(int64_t id, st.int64(0));
    return std::optional<int64_t>(id);
}

Result<bool> alt_name_exists(db::Connection& conn, int64_t taxon_id, std::string_view name, std::string_view type) {
    TK_ASSIGN(auto st, conn.prepare_cached(kAltExists));
    // The name is normalised so that composed and decomposed accents compare equal; NOCASE would
    // not bring them together. The type is compared as given.
    st.bind(1, taxon_id).bind(2, text_nfc(name)).bind(3, type);
    return exists(st);
}

Result<bool> reference_linked_exists(db::Connection& conn, int64_t taxon_id, std::string_view citation) {
    TK_ASSIGN(auto st, conn.prepare_cached(kRefExists));
    st.bind(1, taxon_id).bind(2, citation);
    return exists(st);
}

Result<bool> occurrence_same_exists(db::Connection& conn, int64_t taxon_id, std::optional<double> latitude,
                                    std::optional<double> longitude, std::string_view event_date,
                                    std::string_view catalog_number) {
    TK_ASSIGN(auto st, conn.prepare_cached(kOccExists));
    st.bind(1, taxon_id).bind(2, latitude).bind(3, longitude).bind(4, event_date).bind(5, catalog_number);
    return exists(st);
}

Result<bool> glossary_term_exists(db::Connection& conn, int64_t set_id, std::string_view term) {
    TK_ASSIGN(auto st, conn.prepare_cached(kTermExists));
    // The same normalisation and case rule as the duplicate test in glossary_term_upsert, so both
    // agree on what counts as the same term.
    st.bind(1, set_id).bind(2, text_nfc(term));
    return exists(st);
}

Status media_credits_set(db::Connection& conn, int64_t media_id, std::string_view caption, std::string_view creator,
                         std::optional<std::string_view> license, std::string_view rights_holder) {
    TK_ASSIGN(auto st, conn.prepare_cached(license ? kCreditsLicenseSet : kCreditsSet));
    st.bind(1, media_id).bind(2, caption).bind(3, creator).bind(4, rights_holder);
    // ?5 exists only in the statement with the licence. An empty licence text is still a value and
    // overwrites the stored one.
    if (license) st.bind(5, *license);
    return st.run();
}

}  // namespace tk
