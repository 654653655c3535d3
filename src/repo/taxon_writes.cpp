#include "repo/taxon_writes.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/engine_error.h"
#include "html/html_text.h"
#include "html/text_rules.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "names/rank_sets.h"
#include "names/scientific_name.h"
#include "repo/taxon_reads.h"

namespace tk {

namespace {

// How far up the new parent's chain the update looks for the taxon itself.
// A real tree is far shallower; the bound keeps a damaged chain from looping.
constexpr int kAncestorWalkMax = 101;

constexpr const char* kInsert =
    "INSERT INTO taxon(parent_id, rank, scientific_name, authorship, genus, specific_epithet, "
    "infraspecific_epithet, kingdom, phylum, class, \"order\", family, taxonomic_status, author, description, "
    "notes, needs_review, excluded, sort_order) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18, "
    "COALESCE((SELECT MAX(sort_order)+1 FROM taxon), 0))";
constexpr const char* kUpdate =
    "UPDATE taxon SET parent_id=?2, rank=?3, scientific_name=?4, authorship=?5, genus=?6, specific_epithet=?7, "
    "infraspecific_epithet=?8, kingdom=?9, phylum=?10, class=?11, \"order\"=?12, family=?13, "
    "taxonomic_status=?14, powo_id=?15, ipni_id=?16, gbif_key=?17, worms_id=?18, col_id=?19, "
    "iucn_category=?20, author=?21, description=?22, notes=?23, needs_review=?24, excluded=?25, "
    "updated_at=datetime('now') WHERE id=?1";
constexpr const char* kParentOf = "SELECT parent_id FROM taxon WHERE id = ?1";
constexpr const char* kFindByName =
    "SELECT id FROM taxon WHERE scientific_name = ?1 COLLATE NOCASE AND deleted_at IS NULL LIMIT 1";
constexpr const char* kFindByNameRank =
    "SELECT id FROM taxon WHERE scientific_name = ?1 COLLATE NOCASE AND rank = ?2 AND deleted_at IS NULL LIMIT 1";
constexpr const char* kLiveNames = "SELECT id, scientific_name, rank FROM taxon WHERE deleted_at IS NULL ORDER BY id";

void inherit(std::string& field, const char* rank_word, const Taxon& parent, const std::string& parent_value) {
    if (!field.empty()) return;
    field = parent.rank == rank_word ? parent.scientific_name : parent_value;
}

Result<std::optional<int64_t>> first_id(db::Stmt& st) {
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<int64_t>{};
    TK_ASSIGN(int64_t id, st.int64(0));
    return std::optional<int64_t>(id);
}

// The family first, then the genus under it, each made when `find` (name,
// rank) does not know it; a family or genus made here gets its search row and
// log entry as any other taxon does, and is told to `made` with its stored
// name and rank.
template <class Find, class Made>
Result<std::optional<int64_t>> ensure_family_genus(db::Connection& conn, std::string_view family_text,
                                                   std::string_view genus_text, Find&& find, Made&& made) {
    auto make = [&](Taxon t) -> Result<int64_t> {
        Taxon stored = t;
        TK_TRY(taxon_record_normalize_own(stored));
        TK_ASSIGN(int64_t id, taxon_record_insert(conn, std::move(t), false));
        made(stored.scientific_name, id, stored.rank);
        return id;
    };
    const std::string family = utf8_trim(family_text);
    const std::string genus = utf8_trim(genus_text);
    std::optional<int64_t> family_id;
    if (!family.empty()) {
        TK_ASSIGN(family_id, find(family, "family"));
        if (!family_id) {
            Taxon f;
            f.rank = "family";
            f.scientific_name = family;
            f.family = family;
            TK_ASSIGN(int64_t id, make(std::move(f)));
            family_id = id;
        }
    }
    if (genus.empty()) return family_id;
    TK_ASSIGN(auto genus_id, find(genus, "genus"));
    if (genus_id) return genus_id;
    Taxon g;
    g.rank = "genus";
    g.scientific_name = genus;
    g.family = family;
    g.parent_id = family_id;
    TK_ASSIGN(int64_t id, make(std::move(g)));
    return std::optional<int64_t>(id);
}

// Runs the insert statement (kInsert) with the stored columns of `t`.
// The record's texts are read where they lie; every caller resets or drops
// the statement before the record goes.
Status insert_run(db::Stmt& st, const Taxon& t) {
    st.bind(1, t.parent_id).bind_kept(2, t.rank).bind_kept(3, t.scientific_name).bind_kept(4, t.authorship);
    st.bind_kept(5, t.genus).bind_kept(6, t.specific_epithet).bind_kept(7, t.infraspecific_epithet);
    st.bind_kept(8, t.kingdom).bind_kept(9, t.phylum).bind_kept(10, t.class_).bind_kept(11, t.order);
    st.bind_kept(12, t.family).bind_kept(13, t.taxonomic_status).bind_kept(14, t.author);
    st.bind_kept(15, t.description).bind_kept(16, t.notes).bind(17, t.needs_review).bind(18, t.excluded);
    return st.run();
}

// The parent is the one row a taxon points at: a missing one is named.
Error parent_named(Error e, const Taxon& t) {
    if (!t.parent_id) return e;
    return db::missing_reference_named(
        std::move(e),
        fmt::format("Entitas induk {} tidak ditemukan (mungkin sudah dihapus); entitas tidak disimpan", *t.parent_id));
}

}  // namespace

Status taxon_record_normalize(db::Connection& conn, Taxon& t) {
    TK_TRY(taxon_record_normalize_own(t));
    if (t.parent_id) {
        if (*t.parent_id == t.id) return fail("Entitas tidak bisa menjadi induk dirinya sendiri");
        // A parent that cannot be read is left to the foreign key of the write.
        if (auto parent = taxon_load(conn, *t.parent_id)) {
            taxon_record_inherit(t, &*parent);
            return {};
        }
    }
    taxon_record_inherit(t, nullptr);
    return {};
}

Status taxon_record_normalize_own(Taxon& t) {
    t.scientific_name = name_text_clean(t.scientific_name);
    t.authorship = name_text_clean(t.authorship);
    if (t.scientific_name.empty()) return fail("Nama ilmiah wajib diisi");
    TK_TRY(name_text_check(t.scientific_name, "Nama ilmiah"));
    TK_TRY(name_text_check(t.authorship, "Author"));
    // Stored composed, as the search texts are, so a name typed with its
    // accent finds a name that came in decomposed.
    for (std::string* text : {&t.genus, &t.specific_epithet, &t.infraspecific_epithet, &t.kingdom, &t.phylum,
                              &t.class_, &t.order, &t.family, &t.author, &t.description, &t.notes})
        text_nfc_in_place(*text);

    ParsedName parsed = scientific_name_parse(t.scientific_name);
    if (t.rank.empty()) t.rank = parsed.rank.empty() ? std::string("species") : parsed.rank;
    // The one word of a family or a kingdom parses as a genus; such a taxon
    // has none.
    if (!rank_is_above_genus(t.rank)) {
        if (t.genus.empty()) t.genus = parsed.genus;
        if (t.specific_epithet.empty()) t.specific_epithet = parsed.specific_epithet;
        if (t.infraspecific_epithet.empty()) t.infraspecific_epithet = parsed.infraspecific_epithet;
    }
    if (t.taxonomic_status.empty()) t.taxonomic_status = "accepted";
    return {};
}

void taxon_record_inherit(Taxon& t, const Taxon* parent) {
    if (parent) {
        inherit(t.kingdom, "kingdom", *parent, parent->kingdom);
        inherit(t.phylum, "phylum", *parent, parent->phylum);
        inherit(t.class_, "class", *parent, parent->class_);
        inherit(t.order, "order", *parent, parent->order);
        inherit(t.family, "family", *parent, parent->family);
    }
    if (t.rank == "family" && t.family.empty()) t.family = t.scientific_name;
}

Result<int64_t> taxon_record_insert(db::Connection& conn, Taxon t, bool quiet) {
    // The row, its search row and its log entry are stored together or not
    // at all: a half-stored taxon makes a retry create a duplicate.
    int64_t id = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        TK_TRY(taxon_record_normalize(conn, t));
        {
            TK_ASSIGN(auto st, conn.prepare_cached(kInsert));
            if (auto ran = insert_run(st, t); !ran) return fail(parent_named(std::move(ran).error(), t));
        }
        id = conn.last_insert_id();
        if (!quiet) {
            TK_TRY(search_index_refresh(conn, id));
            TK_TRY(change_log_add(conn, log_action::kAdd, log_entity::kTaxon, id, t.scientific_name));
        }
        return {};
    }));
    return id;
}

Status taxon_record_update(db::Connection& conn, Taxon t, bool quiet) {
    // One transaction from the parent read on, so the ancestry check and the
    // write see the same tree as another process's writes.
    return db::with_transaction(conn, [&]() -> Status {
        TK_TRY(taxon_record_normalize(conn, t));
        std::optional<int64_t> ancestor = t.parent_id;
        for (int i = 0; i < kAncestorWalkMax && ancestor; ++i) {
            if (*ancestor == t.id) return fail("Induk yang dipilih adalah turunan entitas ini");
            TK_ASSIGN(auto st, conn.prepare_cached(kParentOf));
            st.bind(1, *ancestor);
            TK_ASSIGN(bool row, st.step());
            if (!row) break;
            TK_ASSIGN(ancestor, st.opt_int64(0));
        }

        {
            TK_ASSIGN(auto st, conn.prepare_cached(kUpdate));
            st.bind(1, t.id).bind(2, t.parent_id).bind(3, t.rank).bind(4, t.scientific_name).bind(5, t.authorship);
            st.bind(6, t.genus).bind(7, t.specific_epithet).bind(8, t.infraspecific_epithet).bind(9, t.kingdom);
            st.bind(10, t.phylum).bind(11, t.class_).bind(12, t.order).bind(13, t.family);
            st.bind(14, t.taxonomic_status).bind(15, t.powo_id).bind(16, t.ipni_id).bind(17, t.gbif_key);
            st.bind(18, t.worms_id).bind(19, t.col_id).bind(20, t.iucn_category).bind(21, t.author);
            st.bind(22, t.description).bind(23, t.notes).bind(24, t.needs_review).bind(25, t.excluded);
            if (auto ran = st.run(); !ran) return fail(parent_named(std::move(ran).error(), t));
            if (conn.changes() == 0) return fail(kTaxonNotFound);
        }
        if (!quiet) {
            TK_TRY(search_index_refresh(conn, t.id));
            TK_TRY(change_log_add(conn, log_action::kEdit, log_entity::kTaxon, t.id, t.scientific_name));
        }
        return {};
    });
}

Result<std::optional<int64_t>> taxon_hierarchy_ensure(db::Connection& conn, std::string_view family_text,
                                                       std::string_view genus_text) {
    return ensure_family_genus(
        conn, family_text, genus_text,
        [&](std::string_view name, std::string_view rank) { return taxon_find_by_name_rank(conn, name, rank); },
        [](std::string_view, int64_t, std::string_view) {});
}

Result<std::optional<int64_t>> taxon_find_by_name(db::Connection& conn, std::string_view name) {
    TK_ASSIGN(auto st, conn.prepare_cached(kFindByName));
    st.bind(1, text_nfc(utf8_trim(name)));
    return first_id(st);
}

Result<std::optional<int64_t>> taxon_find_by_name_rank(db::Connection& conn, std::string_view name,
                                                        std::string_view rank) {
    TK_ASSIGN(auto st, conn.prepare_cached(kFindByNameRank));
    st.bind(1, text_nfc(utf8_trim(name))).bind(2, rank);
    return first_id(st);
}

Status taxon_parent_follow_genus(db::Connection& conn, Taxon& t, const Taxon& stored) {
    const std::string new_name = name_text_clean(t.scientific_name);
    if (new_name == stored.scientific_name || !stored.parent_id || t.parent_id != stored.parent_id) return {};
    const ParsedName before = scientific_name_parse(stored.scientific_name);
    const ParsedName after = scientific_name_parse(new_name);
    if (before.specific_epithet.empty() || after.specific_epithet.empty() || after.genus.empty() ||
        before.genus == after.genus)
        return {};
    auto parent = taxon_load(conn, *stored.parent_id);
    if (!parent || parent->rank != "genus" || !ascii_iequals(parent->scientific_name, before.genus)) return {};
    TK_ASSIGN(auto genus_id, taxon_find_by_name_rank(conn, after.genus, "genus"));
    if (!genus_id) {
        Taxon g;
        g.rank = "genus";
        g.scientific_name = after.genus;
        g.family = parent->family;
        g.parent_id = parent->parent_id;
        TK_ASSIGN(genus_id, taxon_record_insert(conn, std::move(g), false));
    }
    t.parent_id = genus_id;
    return {};
}

uint64_t TaxonBulkWriter::LiveNames::fold_hash(std::string_view name) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ (c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
    // FNV's low bits, which pick the slot, mix the last letters least.
    return h ^ (h >> 29);
}

size_t TaxonBulkWriter::LiveNames::index_of(std::string_view name, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0) return entries_.size();
        const size_t k = (slot & 0xFFFFFFFFu) - 1;
        if ((slot >> 32) == (hash >> 32) && ascii_iequals(entries_[k].name, name)) return k;
    }
}

std::vector<TaxonBulkWriter::Named>* TaxonBulkWriter::LiveNames::find(std::string_view name) {
    const size_t k = index_of(name, fold_hash(name));
    return k < entries_.size() ? &entries_[k].named : nullptr;
}

const std::vector<TaxonBulkWriter::Named>* TaxonBulkWriter::LiveNames::find(std::string_view name) const {
    const size_t k = index_of(name, fold_hash(name));
    return k < entries_.size() ? &entries_[k].named : nullptr;
}

std::vector<TaxonBulkWriter::Named>& TaxonBulkWriter::LiveNames::entry(std::string_view name) {
    const uint64_t h = fold_hash(name);
    if (const size_t k = index_of(name, h); k < entries_.size()) return entries_[k].named;
    // At most half the slots full keeps a look-up to a step or two.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    entries_.push_back({std::string(name), {}});
    place(slots_, h, entries_.size() - 1);
    return entries_.back().named;
}

void TaxonBulkWriter::LiveNames::place(std::vector<uint64_t>& slots, uint64_t hash, size_t index) {
    const size_t mask = slots.size() - 1;
    size_t i = hash & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = (hash >> 32 << 32) | (index + 1);
}

void TaxonBulkWriter::LiveNames::reserve(size_t entries) {
    entries_.reserve(entries);
    while (entries * 2 > slots_.size()) grow();
}

void TaxonBulkWriter::LiveNames::grow() {
    std::vector<uint64_t> slots(slots_.size() * 2, 0);
    for (size_t k = 0; k < entries_.size(); ++k) place(slots, fold_hash(entries_[k].name), k);
    slots_ = std::move(slots);
}

Status TaxonBulkWriter::live_names_read(size_t more) {
    LiveNames names;
    names.reserve(more);
    TK_ASSIGN(auto st, conn_.prepare(kLiveNames));
    TK_TRY(st.each_row([&](const db::Stmt& row) -> Status {
        TK_ASSIGN(int64_t id, row.int64(0));
        TK_ASSIGN(auto stored, row.text(1));
        TK_ASSIGN(auto rank, row.text(2));
        names.entry(stored).push_back({id, std::move(rank)});
        return {};
    }));
    live_names_ = std::move(names);
    return {};
}

void TaxonBulkWriter::live_name_add(std::string_view stored, int64_t id, std::string_view rank) {
    if (!live_names_) return;
    auto& named = live_names_->entry(stored);
    auto at = std::lower_bound(named.begin(), named.end(), id, [](const Named& n, int64_t v) { return n.id < v; });
    named.insert(at, {id, std::string(rank)});
}

// The statements compare names with SQLite's NOCASE, which folds ASCII
// letters and nothing else, and ranks exactly; of several taxa they give
// the first in the live-name index, whose entries of one name go by id.
std::optional<int64_t> TaxonBulkWriter::live_name_find(std::string_view name, const std::string* rank) const {
    const auto* named = live_names_->find(name);
    if (!named) return std::nullopt;
    for (const auto& n : *named)
        if (!rank || n.rank == *rank) return n.id;
    return std::nullopt;
}

Result<std::optional<int64_t>> TaxonBulkWriter::find_by_name(std::string_view name) {
    std::string key = text_nfc(utf8_trim(name));
    if (live_names_) return live_name_find(key, nullptr);
    if (auto it = by_name_.find(key); it != by_name_.end()) return std::optional<int64_t>(it->second);
    TK_ASSIGN(auto st, conn_.prepare_cached(kFindByName));
    st.bind(1, key);
    TK_ASSIGN(auto found, first_id(st));
    if (found) by_name_.emplace(std::move(key), *found);
    return found;
}

Result<std::optional<int64_t>> TaxonBulkWriter::find_by_name_rank(std::string_view name, std::string_view rank) {
    std::pair<std::string, std::string> key(text_nfc(utf8_trim(name)), std::string(rank));
    if (live_names_) return live_name_find(key.first, &key.second);
    if (auto it = by_name_rank_.find(key); it != by_name_rank_.end()) return std::optional<int64_t>(it->second);
    TK_ASSIGN(auto st, conn_.prepare_cached(kFindByNameRank));
    st.bind(1, key.first).bind(2, key.second);
    TK_ASSIGN(auto found, first_id(st));
    if (found) {
        by_name_rank_.emplace(std::move(key), *found);
        ranked_.insert(*found);
    }
    return found;
}

Result<std::optional<int64_t>> TaxonBulkWriter::hierarchy_ensure(std::string_view family_text,
                                                                  std::string_view genus_text) {
    return ensure_family_genus(
        conn_, family_text, genus_text,
        [&](std::string_view name, std::string_view rank) { return find_by_name_rank(name, rank); },
        [&](std::string_view name, int64_t id, std::string_view rank) { live_name_add(name, id, rank); });
}

Result<const Taxon*> TaxonBulkWriter::parent(int64_t id) {
    auto it = parents_.find(id);
    if (it == parents_.end()) {
        auto loaded = taxon_load(conn_, id);
        it = parents_.emplace(id, loaded ? std::optional<Taxon>(std::move(*loaded)) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
}

Result<int64_t> TaxonBulkWriter::insert(Taxon& t) { return insert_normalized(t, taxon_record_normalize_own(t)); }

Result<int64_t> TaxonBulkWriter::insert_normalized(Taxon& t, const Status& normalized) {
    TK_TRY(normalized);
    const Taxon* from = nullptr;
    if (t.parent_id) {
        if (*t.parent_id == t.id) return fail("Entitas tidak bisa menjadi induk dirinya sendiri");
        TK_ASSIGN(from, parent(*t.parent_id));
    }
    taxon_record_inherit(t, from);
    if (!insert_) {
        TK_ASSIGN(auto st, conn_.prepare(kInsert));
        insert_.emplace(std::move(st));
    }
    db::Stmt& st = *insert_;
    Status ran = insert_run(st, t);
    TK_TRY(st.reset());
    TK_TRY(ran);
    const int64_t id = conn_.last_insert_id();
    live_name_add(t.scientific_name, id, t.rank);
    return id;
}

Status TaxonBulkWriter::update(const Taxon& t) {
    forget(t.id);
    TK_TRY(taxon_record_update(conn_, t, true));
    if (!live_names_) return {};
    // The name and rank as the update stored them, in place of the taxon's
    // entry: under the name it was loaded with, or, for a record that came
    // from elsewhere, wherever it is.
    Taxon stored = t;
    TK_TRY(taxon_record_normalize_own(stored));
    auto drop = [&](std::vector<Named>& named) {
        return std::erase_if(named, [&](const Named& n) { return n.id == t.id; }) != 0;
    };
    auto* at = live_names_->find(t.scientific_name);
    if (!at || !drop(*at)) live_names_->each(drop);
    live_name_add(stored.scientific_name, t.id, stored.rank);
    return {};
}

void TaxonBulkWriter::forget(int64_t id) {
    // A changed rank or higher rank changes what a name and rank find and
    // what a child inherits; the name itself an update keeps.
    parents_.erase(id);
    if (ranked_.erase(id) == 0) return;
    std::erase_if(by_name_rank_, [id](const auto& entry) { return entry.second == id; });
}

}  // namespace tk
