// Every write of a taxon row: normalisation shared by insert and update, the
// two writers (with the quiet flag bulk writers use), the family/genus
// ensure of new species, and the name look-ups.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "repo/records.h"

namespace tk {

// Cleans the names, fills genus/epithets/rank/status from the parsed name and
// the empty higher ranks from the parent. Fails with "Nama ilmiah wajib
// diisi" or "Entitas tidak bisa menjadi induk dirinya sendiri"; writes nothing.
Status taxon_record_normalize(db::Connection& conn, Taxon& t);
// The part of it that needs no parent: names, epithets, rank and status.
Status taxon_record_normalize_own(Taxon& t);
// The empty higher ranks from the parent (none: nothing to inherit), and a
// family's own family.
void taxon_record_inherit(Taxon& t, const Taxon* parent);

// Inserts a new row (the record's id is ignored); gives the new id. The
// source identifiers and IUCN category are not stored by an insert. With
// `quiet` no search-index refresh and no change-log row.
Result<int64_t> taxon_record_insert(db::Connection& conn, Taxon t, bool quiet);

// Updates the row with the record's id. Refuses a parent that is the taxon
// itself or one of its descendants ("Induk yang dipilih adalah turunan
// entitas ini"). Name-check columns, sort order and timestamps are kept.
Status taxon_record_update(db::Connection& conn, Taxon t, bool quiet);

// Finds or creates the family and the genus below it; gives the deepest id,
// none when both texts are blank.
Result<std::optional<int64_t>> taxon_hierarchy_ensure(db::Connection& conn, std::string_view family,
                                                       std::string_view genus);

// A live taxon whose scientific name equals the trimmed text, ignoring ASCII case.
Result<std::optional<int64_t>> taxon_find_by_name(db::Connection& conn, std::string_view name);
// The same, with exactly this rank.
Result<std::optional<int64_t>> taxon_find_by_name_rank(db::Connection& conn, std::string_view name,
                                                        std::string_view rank);

// A rename of `stored` to `t` that changes the genus part moves the taxon
// from under the genus of its old name to the genus of the new one: the
// project's own, or one made where the old genus stands (under its parent,
// with its family), as the import's hierarchy makes genera. A parent the
// user set apart from the name, or changed in this very edit, stays. Sets
// `t.parent_id`; writes only the genus it makes.
Status taxon_parent_follow_genus(db::Connection& conn, Taxon& t, const Taxon& stored);

// The writes of a fill of many taxa in one transaction (a table import),
// storing exactly what the functions above store with `quiet`, minus the
// repeated reads: the parents new taxa inherit from and the taxa a name or
// a name and rank found are kept between rows, and the insert statement
// stays prepared. Only what the project answered is kept, never a guess
// from a row just written: a new name whose cleaned form differs from the
// text looked up is found (or not) exactly as the project finds it. Every
// update goes through `update`, so a changed rank or higher rank is seen.
class TaxonBulkWriter {
public:
    explicit TaxonBulkWriter(db::Connection& conn) : conn_(conn) {}

    // Reads the name and rank of every live taxon once and answers the name
    // look-ups from them from then on, keeping them as this writer stores
    // taxa: a fill that is a good part of the project would otherwise ask
    // once a row for a name that is not there, and keep the live-name index
    // up to date for it, which costs more than building the index again at
    // the end. The caller holds the transaction that keeps other writers
    // out, and makes no taxon but through this writer meanwhile. `more`:
    // about how many names the fill will add, room for which is made once.
    Status live_names_read(size_t more = 0);

    // As taxon_find_by_name and taxon_hierarchy_ensure.
    Result<std::optional<int64_t>> find_by_name(std::string_view name);
    Result<std::optional<int64_t>> hierarchy_ensure(std::string_view family, std::string_view genus);
    // As taxon_record_insert and taxon_record_update with `quiet`; the
    // insert leaves in `t` the fields as they are stored.
    Result<int64_t> insert(Taxon& t);
    // The same insert of a record taxon_record_normalize_own has made, and
    // with this outcome: a fill makes that part of its records ahead.
    Result<int64_t> insert_normalized(Taxon& t, const Status& normalized);
    Status update(const Taxon& t);

private:
    Result<std::optional<int64_t>> find_by_name_rank(std::string_view name, std::string_view rank);
    Result<const Taxon*> parent(int64_t id);
    void forget(int64_t id);
    // A taxon just stored under this name and rank.
    void live_name_add(std::string_view stored, int64_t id, std::string_view rank);
    // The first live taxon of the name (and rank), as the look-up statements
    // find it.
    std::optional<int64_t> live_name_find(std::string_view name, const std::string* rank) const;

    db::Connection& conn_;
    std::optional<db::Stmt> insert_;
    std::unordered_map<std::string, int64_t> by_name_;
    std::map<std::pair<std::string, std::string>, int64_t> by_name_rank_;
    std::unordered_set<int64_t> ranked_;  // the ids by_name_rank_ holds
    std::unordered_map<int64_t, std::optional<Taxon>> parents_;  // none: cannot be read
    // The live taxa by name, names equal as the look-ups compare them (ASCII
    // case folded) sharing one entry, in id order with their ranks. Looked
    // up by the name as given, with nothing folded into a copy first. The
    // entries lie in one array and are found through another of slots by
    // open addressing: a fill looks up a few names a row, most of them not
    // there, and a map of nodes cost a miss of the processor's cache at
    // nearly every step of every look-up.
    struct Named {
        int64_t id = 0;
        std::string rank;
    };
    class LiveNames {
    public:
        // None when no live taxon has the name.
        std::vector<Named>* find(std::string_view name);
        const std::vector<Named>* find(std::string_view name) const;
        // The entry of the name, made empty when there is none.
        std::vector<Named>& entry(std::string_view name);
        // Room for this many entries with no growing on the way.
        void reserve(size_t entries);
        // Every entry, for the rare taxon stored under a name of its own.
        template <class F>
        void each(F&& f) {
            for (auto& e : entries_)
                if (f(e.named)) return;
        }

    private:
        struct Entry {
            std::string name;  // as first stored
            std::vector<Named> named;
        };
        static uint64_t fold_hash(std::string_view name);
        // The entry's index; none: the size.
        size_t index_of(std::string_view name, uint64_t hash) const;
        // The entry at `index` into the first free slot from its hash's.
        static void place(std::vector<uint64_t>& slots, uint64_t hash, size_t index);
        void grow();

        std::vector<Entry> entries_;
        // The hash's upper half, then the entry's index + 1; 0: empty.
        std::vector<uint64_t> slots_ = std::vector<uint64_t>(1024, 0);
    };
    std::optional<LiveNames> live_names_;
};

}  // namespace tk
