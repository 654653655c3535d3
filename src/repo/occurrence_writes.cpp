/*
 * Stores, deletes and looks up occurrence records, and finds taxa by their other names. Single
 * stores and the batch `OccurrenceWriter` share the same SQL, coordinate test and binding code;
 * they differ in who holds the statements. The writer keeps its own insert and lookup statements
 * and resets them after each use, while the free functions take cached ones. Only the bulk delete
 * opens a transaction and writes to the change log.
 */
#include "repo/occurrence_writes.h"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "db/change_log.h"

namespace tk {

namespace {

// Parameters ?2 to ?12 mean the same columns here and in the update, so one chain of binds serves
// both. Only ?1 differs: the taxon id here, the record id there. An update therefore never moves a
// record to another taxon.
constexpr const char* kInsertSql =
    "INSERT INTO occurrence(taxon_id, basis_of_record, event_date, locality, province, country_code, latitude, "
    "longitude, recorded_by, catalog_number, remarks, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr const char* kUpdateSql =
    "UPDATE occurrence SET basis_of_record=?2, event_date=?3, locality=?4, province=?5, country_code=?6, "
    "latitude=?7, longitude=?8, recorded_by=?9, catalog_number=?10, remarks=?11, source=?12 WHERE id=?1";
constexpr const char* kDeleteSql = "DELETE FROM occurrence WHERE id = ?1";
// Has no test for deleted taxa, so records of a deleted taxon are found as well.
constexpr const char* kTaxonOfSql =
    "SELECT o.taxon_id, t.scientific_name FROM occurrence o JOIN taxon t ON t.id = o.taxon_id WHERE o.id = ?1";
// IS lets a missing coordinate match a stored NULL; with = a record without coordinates would
// never be recognised as already present. The three texts use =, so a NULL stored in one of them
// matches nothing.
constexpr const char* kExistsSql =
    "SELECT EXISTS(SELECT 1 FROM occurrence WHERE taxon_id=?1 AND latitude IS ?2 AND longitude IS ?3 "
    "AND event_date=?4 AND catalog_number=?5 AND locality=?6)";
// When several live taxa carry the name, LIMIT 1 without an ORDER BY leaves open which one is
// answered. NOCASE folds ASCII letters only.
constexpr const char* kOtherNameSql =
    "SELECT a.taxon_id FROM alt_name a JOIN taxon t ON t.id = a.taxon_id "
    "WHERE a.name = ?1 COLLATE NOCASE AND a.name_type IN ('synonym', 'misapplied') AND t.deleted_at IS NULL LIMIT 1";
constexpr const char* kLiveNamesSql = "SELECT scientific_name FROM taxon WHERE deleted_at IS NULL";

constexpr const char* kDefaultBasis = "HumanObservation";

Error occurrence_missing(int64_t id) {
    return Error(fmt::format("Catatan okurensi {} tidak ditemukan (mungkin sudah dihapus); perubahan tidak disimpan", id));
}

// A lone coordinate is range-tested too: a latitude of 95 stored without its
// longitude would surface later as a point off the map once the other half
// is filled in.
bool within(const std::optional<double>& v, double bound) {
    // A missing value passes, while NaN and infinity fail. The bounds are inclusive: for 90, both
    // 90 and -90 pass and 90.5 does not.
    return !v || (std::isfinite(*v) && std::fabs(*v) <= bound);
}

// The one store of a record, on the statement of its kind (insert for id 0).
Result<int64_t> upsert_on(db::Connection& conn, db::Stmt& st, const Occurrence& o) {
    const std::string_view basis = o.basis_of_record.empty() ? std::string_view(kDefaultBasis) : o.basis_of_record;
    const bool insert = o.id == 0;
    st.bind(1, insert ? o.taxon_id : o.id)
        .bind(2, basis)
        .bind(3, o.event_date)
        .bind(4, o.locality)
        .bind(5, o.province)
        .bind(6, o.country_code)
        .bind(7, o.latitude)
        .bind(8, o.longitude)
        .bind(9, o.recorded_by)
        .bind(10, o.catalog_number)
        .bind(11, o.remarks)
        .bind(12, o.source);
    TK_TRY(st.run());
    // Read straight after the run, since a later insert on this connection would replace the id.
    if (insert) return conn.last_insert_id();
    // Another window may have deleted the record meanwhile: the edit would be
    // lost while the user is told it was saved.
    if (conn.changes() == 0) return fail(occurrence_missing(o.id));
    // An update that writes the same values still counts its row as changed, so saving an unedited
    // record gets here.
    return o.id;
}

// Leaves the statement stepped but not reset; a caller that keeps the statement for further rows
// must reset it, as `OccurrenceWriter::exists` does.
Result<bool> exists_on(db::Stmt& st, int64_t taxon_id, std::optional<double> latitude, std::optional<double> longitude,
                       std::string_view event_date, std::string_view catalog_number, std::string_view locality) {
    st.bind(1, taxon_id)
        .bind(2, latitude)
        .bind(3, longitude)
        .bind(4, event_date)
        .bind(5, catalog_number)
        .bind(6, locality);
    TK_ASSIGN(bool row, st.step());
    if (!row) return false;
    return st.boolean(0);
}

}  // namespace

Result<int64_t> occurrence_upsert(db::Connection& conn, const Occurrence& o) {
    // Tested before a statement is fetched, so a refused record touches nothing in the database.
    if (!within(o.latitude, 90.0) || !within(o.longitude, 180.0)) return fail(kCoordinatesOutOfRange);
    TK_ASSIGN(auto st, conn.prepare_cached(o.id == 0 ? kInsertSql : kUpdateSql));
    return upsert_on(conn, st, o);
}

// The two statements belong to the writer and are reused for row after row. They are tied to
// `conn`, which must outlive the writer.
Result<OccurrenceWriter> OccurrenceWriter::prepare(db::Connection& conn) {
    TK_ASSIGN(auto insert, conn.prepare(kInsertSql));
    TK_ASSIGN(auto exists, conn.prepare(kExistsSql));
    return OccurrenceWriter(conn, std::move(insert), std::move(exists));
}

Result<int64_t> OccurrenceWriter::upsert(const Occurrence& o) {
    // The writer holds no update statement, so an edit goes through the free function, which also
    // does the range test.
    if (o.id != 0) return occurrence_upsert(*conn_, o);
    if (!within(o.latitude, 90.0) || !within(o.longitude, 180.0)) return fail(kCoordinatesOutOfRange);
    auto id = upsert_on(*conn_, insert_, o);
    // Done after a failed insert too, so that the statement is ready for the next record. The
    // insert's own error takes precedence over one from the reset.
    const auto reset = insert_.reset();
    if (!id) return id;
    TK_TRY(reset);
    return id;
}

Result<bool> OccurrenceWriter::exists(int64_t taxon_id, std::optional<double> latitude, std::optional<double> longitude,
                                      std::string_view event_date, std::string_view catalog_number,
                                      std::string_view locality) {
    // Reset before the insert that may follow, so no read of the table is
    // left open under it.
    auto found = exists_on(exists_, taxon_id, latitude, longitude, event_date, catalog_number, locality);
    const auto reset = exists_.reset();
    if (!found) return found;
    TK_TRY(reset);
    return found;
}

Status occurrence_delete(db::Connection& conn, int64_t id) {
    TK_ASSIGN(auto st, conn.prepare_cached(kDeleteSql));
    st.bind(1, id);
    TK_TRY(st.run());
    // An id without a row is an error here, whereas `occurrence_delete_many` passes over it.
    if (conn.changes() == 0) return fail(occurrence_missing(id));
    return {};
}

// Ids without a record are skipped, and so is a repeated id, because its row is gone by the second
// turn: {7, 7} deletes and counts one. The answer can thus be smaller than the list.
Result<int64_t> occurrence_delete_many(db::Connection& conn, const std::vector<int64_t>& ids) {
    struct Tally {
        std::string name;
        int64_t count = 0;
    };
    std::map<int64_t, Tally> tallies;
    int64_t deleted = 0;
    // Deletions and their log entries share one transaction, so neither is kept without the other.
    // On failure the error is returned and the running count is dropped.
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        // The taxon has to be looked up before the delete, as the join finds nothing once the
        // record is gone.
        TK_ASSIGN(auto find, conn.prepare_cached(kTaxonOfSql));
        TK_ASSIGN(auto del, conn.prepare_cached(kDeleteSql));
        for (int64_t id : ids) {
            find.bind(1, id);
            TK_ASSIGN(bool row, find.step());
            if (!row) {
                TK_TRY(find.reset());
                continue;
            }
            // Both values are copied out before the reset, which ends access to the row.
            TK_ASSIGN(int64_t taxon_id, find.int64(0));
            TK_ASSIGN(std::string name, find.text(1));
            TK_TRY(find.reset());
            del.bind(1, id);
            TK_TRY(del.run());
            TK_TRY(del.reset());
            auto [it, fresh] = tallies.try_emplace(taxon_id);
            // The name is stored only with the taxon's first record; later ones just raise the
            // count.
            if (fresh) it->second.name = std::move(name);
            ++it->second.count;
            ++deleted;
        }
        // Writes one entry per taxon, in order of taxon id, filed under the taxon's id and not a
        // record's. Three records of taxon 5 and one of taxon 9 give two entries and the answer 4.
        // If nothing was deleted, nothing is logged.
        for (const auto& [taxon_id, t] : tallies)
            TK_TRY(change_log_add(conn, log_action::kDelete, log_entity::kOccurrence, taxon_id,
                                  fmt::format("{}: {} catatan okurensi dihapus ({})", t.name, t.count,
                                              "laporan kualitas okurensi")));
        return {};
    }));
    return deleted;
}

Result<bool> occurrence_exists(db::Connection& conn, int64_t taxon_id, std::optional<double> latitude,
                               std::optional<double> longitude, std::string_view event_date,
                               std::string_view catalog_number, std::string_view locality) {
    TK_ASSIGN(auto st, conn.prepare_cached(kExistsSql));
    return exists_on(st, taxon_id, latitude, longitude, event_date, catalog_number, locality);
}

Result<std::optional<int64_t>> taxon_find_by_other_name(db::Connection& conn, std::string_view name) {
    TK_ASSIGN(auto st, conn.prepare_cached(kOtherNameSql));
    st.bind(1, name);
    TK_ASSIGN(bool row, st.step());
    // Finding no taxon is a normal answer, kept apart from a failed query. Current scientific
    // names aren't searched, only synonyms and misapplied names.
    if (!row) return std::optional<int64_t>{};
    TK_ASSIGN(int64_t id, st.int64(0));
    return std::optional<int64_t>(id);
}

Result<std::vector<std::string>> live_scientific_names(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare(kLiveNamesSql));
    return st.collect([](const db::Stmt& s) { return s.text(0); });
}

}  // namespace tk
