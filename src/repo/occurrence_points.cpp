/*
 * Answers the points of the occurrence map and the plain coordinate list of one taxon. For the
 * map, `selection_of` turns the query into one FROM/WHERE text plus the values to bind, and two
 * statements share it: a count with the coordinate condition negated, and the points with it as it
 * stands. A selected record therefore belongs to exactly one of the two sets, though the row limit
 * may still cut the points.
 */
#include "repo/occurrence_points.h"

#include <fmt/format.h>

#include "repo/records.h"

namespace tk {

namespace {

// The IS NOT NULL tests keep the result true or false, never NULL: with a missing latitude the
// BETWEEN gives NULL, but false AND NULL is false. The negated form thus counts such records too.
constexpr const char* kCoordCondition =
    "o.latitude IS NOT NULL AND o.longitude IS NOT NULL AND o.latitude BETWEEN -90 AND 90 "
    "AND o.longitude BETWEEN -180 AND 180";
// Read by position: columns 0 to 12 are the occurrence, 13 to 15 the taxon's name, rank and
// family. A column added before those three shifts the indexes in `point_row_map`.
constexpr const char* kPointColumns =
    "o.id, o.taxon_id, o.basis_of_record, o.event_date, o.locality, o.province, o.country_code, o.latitude, "
    "o.longitude, o.recorded_by, o.catalog_number, o.remarks, o.source, t.scientific_name, t.rank, t.family";
constexpr const char* kTaxonPointsSql =
    "SELECT longitude, latitude FROM occurrence WHERE taxon_id = ?1 AND latitude IS NOT NULL AND longitude IS NOT NULL";

struct Selection {
    std::string from_where;
    std::optional<int64_t> subset_id;
    std::string family;
    std::string basis;

    // Values must be bound in the order `selection_of` appends their placeholders: subset, family,
    // basis. With only a family and a basis set, they take positions 1 and 2.
    void bind(db::Stmt& st) const {
        int i = 1;
        if (subset_id) st.bind(i++, *subset_id);
        if (!family.empty()) st.bind(i++, family);
        if (!basis.empty()) st.bind(i++, basis);
    }
};

Selection selection_of(const OccurrencePointsQuery& q) {
    std::vector<std::string> conds{"t.deleted_at IS NULL"};
    if (q.taxon_ids) {
        // The ids are integers from the argument decoder, so they are written
        // into the text; no user text ever reaches it.
        std::string list;
        for (int64_t id : *q.taxon_ids) {
            if (!list.empty()) list += ',';
            list += std::to_string(id);
        }
        conds.push_back(fmt::format("o.taxon_id IN ({})", list));
    }
    if (q.subset_id) conds.push_back("o.taxon_id IN (SELECT taxon_id FROM subset_member WHERE subset_id = ?)");
    if (!q.family.empty()) conds.push_back("t.family = ? COLLATE NOCASE");
    if (!q.basis.empty()) conds.push_back("o.basis_of_record = ?");
    return {fmt::format("FROM occurrence o JOIN taxon t ON t.id = o.taxon_id WHERE {}", fmt::join(conds, " AND ")),
            q.subset_id, q.family, q.basis};
}

OrderedJson point_row_map(const db::Stmt& st) {
    // A row that can't be read as an occurrence still yields an object holding the three taxon
    // keys; it doesn't fail the query.
    auto occ = occurrence_from_row(st, 0);
    OrderedJson j = occ ? occurrence_to_json(*occ) : OrderedJson(nullptr);
    if (j.is_null()) j = OrderedJson::object();
    for (auto [col, key] : {std::pair{13, "scientificName"}, {14, "rank"}, {15, "family"}}) {
        auto v = st.opt_text(col);
        j[key] = v && *v ? **v : std::string();
    }
    return j;
}

}  // namespace

Result<OrderedJson> occurrence_points_query(db::Connection& conn, const OccurrencePointsQuery& q) {
    if (q.taxon_ids && q.taxon_ids->empty())
        return OrderedJson{{"points", OrderedJson::array()}, {"noCoords", 0}};
    const Selection sel = selection_of(q);

    // The parentheses matter: NOT binds tighter than AND, so without them only the first test
    // would be negated.
    TK_ASSIGN(auto count, conn.prepare(fmt::format("SELECT COUNT(*) {} AND NOT ({})", sel.from_where, kCoordCondition)));
    sel.bind(count);
    TK_ASSIGN(bool has_row, count.step());
    int64_t no_coords = 0;
    if (has_row) {
        TK_ASSIGN(no_coords, count.int64(0));
    }

    TK_ASSIGN(auto st, conn.prepare(fmt::format("SELECT {} {} AND {} ORDER BY t.scientific_name, o.event_date LIMIT {}",
                                                kPointColumns, sel.from_where, kCoordCondition,
                                                kOccurrencePointsLimit)));
    // The coordinate condition has no placeholders, so the same binding fits both statements.
    sel.bind(st);
    OrderedJson points = OrderedJson::array();
    TK_TRY(st.each_row([&](const db::Stmt& row) -> Status {
        points.push_back(point_row_map(row));
        return {};
    }));
    return OrderedJson{{"points", std::move(points)}, {"noCoords", no_coords}};
}

Result<std::vector<std::pair<double, double>>> taxon_map_points(db::Connection& conn, int64_t taxon_id) {
    TK_ASSIGN(auto st, conn.prepare_cached(kTaxonPointsSql));
    st.bind(1, taxon_id);
    return st.collect([](const db::Stmt& row) -> Result<std::pair<double, double>> {
        TK_ASSIGN(double lon, row.real(0));
        TK_ASSIGN(double lat, row.real(1));
        return std::pair{lon, lat};
    });
}

}  // namespace tk
