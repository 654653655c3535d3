/*
 * Checks and writes what hangs on a taxon: alternative names, subsets with their members, and
 * references with their links. The upserts share one convention: id 0 inserts and any other id
 * must match an existing row, which is seen from conn.changes() right after the update.
 * Alternative names are also part of the search index, so their writes end by refreshing the
 * taxon's entry, unless the caller turns that off when storing. Of the functions here, only
 * subset_members_set wraps its steps in a transaction; a caller that needs the steps of another to
 * stand or fall together must hold one around it.
 */
#include "repo/taxon_extras.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/change_log.h"
#include "db/engine_error.h"
#include "html/html_text.h"
#include "html/text_rules.h"
#include "lib/id_list.h"
#include "lib/text_form.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// Leaves taxon_id and sort_order alone, so an edit neither moves the name to another taxon nor
// changes its place.
constexpr const char* kAltUpdate =
    "UPDATE alt_name SET name=?2, name_type=?3, language=?4, region=?5, authorship=?6, source=?7 WHERE id=?1";
constexpr const char* kAltSame =
    "SELECT COUNT(*) FROM alt_name WHERE taxon_id=?1 AND name=?2 COLLATE NOCASE AND name_type=?3";
// A new name goes last among its taxon's names: with orders 0, 1 and 4 present it gets 5. For the
// first name MAX is NULL, and COALESCE turns that into 0.
constexpr const char* kAltInsert =
    "INSERT INTO alt_name(taxon_id, name, name_type, language, region, authorship, source, sort_order) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7, COALESCE((SELECT MAX(sort_order)+1 FROM alt_name WHERE taxon_id=?1),0))";

// The count is a subquery, so a subset whose members are all in the trash, or that has none, is
// still listed with 0.
constexpr const char* kSubsetsSql =
    "SELECT s.id, s.name, s.color, "
    "(SELECT COUNT(*) FROM subset_member m JOIN taxon t ON t.id=m.taxon_id "
    "WHERE m.subset_id = s.id AND t.deleted_at IS NULL) "
    "FROM subset s ORDER BY s.name COLLATE NOCASE";
constexpr const char* kSubsetByName = "SELECT id FROM subset WHERE name = ?1 COLLATE NOCASE";
constexpr const char* kSubsetUpdate = "UPDATE subset SET name=?2, color=?3 WHERE id=?1";
constexpr const char* kSubsetInsert = "INSERT INTO subset(name, color) VALUES(?1, ?2)";
// OR IGNORE passes over a row that breaks a uniqueness rule, but in SQLite it does not cover
// foreign keys, so a missing taxon still fails the statement.
constexpr const char* kMemberAdd = "INSERT OR IGNORE INTO subset_member(subset_id, taxon_id) VALUES(?1,?2)";
constexpr const char* kMemberRemove = "DELETE FROM subset_member WHERE subset_id=?1 AND taxon_id=?2";

constexpr const char* kRefUpdate = "UPDATE reference SET citation=?2, doi=?3, url=?4, year=?5 WHERE id=?1";
constexpr const char* kRefInsert = "INSERT INTO reference(citation, doi, url, year) VALUES(?1,?2,?3,?4)";
constexpr const char* kAltTaxon = "SELECT taxon_id FROM alt_name WHERE id=?1";
constexpr const char* kAltDelete = "DELETE FROM alt_name WHERE id=?1";
constexpr const char* kSubsetDelete = "DELETE FROM subset WHERE id=?1";
constexpr const char* kSubsetExists = "SELECT 1 FROM subset WHERE id=?1";
constexpr const char* kRefUnlink = "DELETE FROM taxon_reference WHERE taxon_id=?1 AND reference_id=?2";
constexpr const char* kRefDropUnused =
    "DELETE FROM reference WHERE id=?1 AND id NOT IN (SELECT reference_id FROM taxon_reference)";
constexpr const char* kRefLink = "INSERT OR IGNORE INTO taxon_reference(taxon_id, reference_id) VALUES(?1,?2)";

// The taxon a row points at is gone: said with its id and what was not done.
std::string taxon_gone(int64_t taxon_id, std::string_view not_done) {
    return fmt::format("Entitas {} tidak ditemukan (mungkin sudah dihapus); {}", taxon_id, not_done);
}

}  // namespace

// Empty means no colour and is accepted. Otherwise "#" and three or six hex digits are needed:
// "#1a2" passes, while "1a2b" has the right length but fails on its first character. The size is
// tested before the first character is read.
Status color_text_check(std::string_view color) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    if (color.empty()) return {};
    if ((color.size() == 4 || color.size() == 7) && color[0] == '#' &&
        std::all_of(color.begin() + 1, color.end(), hex))
        return {};
    return fail(fmt::format("Warna tidak valid: \"{}\" (gunakan bentuk #RRGGBB)", color));
}

// Works on its own copy, so the caller does not see the cleaned texts or the type filled in;
// alt_name_store writes these back into the caller's record.
Result<int64_t> alt_name_upsert(db::Connection& conn, AltName a, bool reindex) {
    return alt_name_store(conn, a, reindex);
}

// Returns the row's id, or 0 when a new name was skipped because the taxon already has it with the
// same type. Callers must not take that 0 for an id. The texts are cleaned before they are
// checked, compared and stored, so all three steps see the same form.
Result<int64_t> alt_name_store(db::Connection& conn, AltName& a, bool reindex, const AltNamesWritten* written) {
    a.name = utf8_trim(name_text_clean(a.name));
    a.authorship = name_text_clean(a.authorship);
    // Tested after trimming, so a name of white space alone is refused too.
    if (a.name.empty()) return fail("Nama wajib diisi");
    TK_TRY(name_text_check(a.name, "Nama"));
    TK_TRY(name_text_check(a.authorship, "Author"));
    text_nfc_in_place(a.language);
    text_nfc_in_place(a.region);
    text_nfc_in_place(a.source);
    // An empty type becomes "vernacular" before the check, so the duplicate test and the stored
    // row both use the real type.
    const std::string type = a.name_type.empty() ? std::string("vernacular") : a.name_type;
    if (type != "vernacular" && type != "local" && type != "synonym" && type != "misapplied")
        return fail(fmt::format("Jenis nama tidak dikenal: \"{}\"", type));
    a.name_type = type;

    // An edit skips the duplicate test, which applies to new names only.
    if (a.id != 0) {
        TK_ASSIGN(auto st, conn.prepare(kAltUpdate));
        st.bind(1, a.id).bind(2, a.name).bind(3, type).bind(4, a.language).bind(5, a.region);
        st.bind(6, a.authorship).bind(7, a.source);
        TK_TRY(st.run());
        if (conn.changes() == 0) return fail(fmt::format("Nama lain {} tidak ditemukan", a.id));
        // The update does not read the row's taxon, so a.taxon_id must be the taxon that owns the
        // row; otherwise another taxon's entry is refreshed.
        if (reindex) TK_TRY(search_index_refresh(conn, a.taxon_id));
        return a.id;
    }
    // The caller's list replaces the database look-up entirely. It is not added to here, so the
    // caller must put each stored name into it, or a repeat within the same batch goes unnoticed.
    if (written) {
        // As the look-up below compares: the type exactly, the name with
        // ASCII case folded.
        for (const auto& [t, name] : *written)
            if (t == type && ascii_iequals(name, a.name)) return int64_t{0};
    } else {
        TK_ASSIGN(auto st, conn.prepare_cached(kAltSame));
        st.bind(1, a.taxon_id).bind(2, a.name).bind(3, type);
        TK_ASSIGN(bool row, st.step());
        if (row) {
            TK_ASSIGN(int64_t same, st.int64(0));
            if (same > 0) return int64_t{0};
        }
    }
    TK_ASSIGN(auto st, conn.prepare_cached(kAltInsert));
    // The texts outlive the statement, which resets when it goes.
    st.bind(1, a.taxon_id).bind_kept(2, a.name).bind_kept(3, type).bind_kept(4, a.language);
    st.bind_kept(5, a.region).bind_kept(6, a.authorship).bind_kept(7, a.source);
    if (auto ran = st.run(); !ran)
        return fail(
            db::missing_reference_named(std::move(ran).error(), taxon_gone(a.taxon_id, "nama lain tidak disimpan")));
    // Read before the refresh, because an insert made there on this connection would replace the
    // value.
    int64_t id = conn.last_insert_id();
    if (reindex) TK_TRY(search_index_refresh(conn, a.taxon_id));
    return id;
}

Status alt_name_delete(db::Connection& conn, int64_t id) {
    // The owning taxon must be read first: once the row is deleted, nothing tells whose index
    // entry to refresh.
    std::optional<int64_t> taxon_id;
    {
        TK_ASSIGN(auto st, conn.prepare(kAltTaxon));
        st.bind(1, id);
        TK_ASSIGN(bool row, st.step());
        if (!row) return fail(fmt::format("Nama lain {} tidak ditemukan", id));
        TK_ASSIGN(taxon_id, st.int64(0));
    }
    {
        TK_ASSIGN(auto st, conn.prepare(kAltDelete));
        TK_TRY(st.bind(1, id).run());
    }
    if (taxon_id) TK_TRY(search_index_refresh(conn, *taxon_id));
    return {};
}

Result<std::vector<NamedCount>> subsets_load(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare_cached(kSubsetsSql));
    return rows_collect(st, named_count_color_row_next);
}

Result<int64_t> subset_upsert(db::Connection& conn, int64_t id, std::string_view name_text,
                              std::string_view color) {
    const std::string name = utf8_trim(name_text);
    if (name.empty()) return fail("Nama subset wajib diisi");
    TK_TRY(color_text_check(color));
    {
        TK_ASSIGN(auto st, conn.prepare(kSubsetByName));
        st.bind(1, name);
        TK_ASSIGN(bool row, st.step());
        if (row) {
            TK_ASSIGN(int64_t other, st.int64(0));
            // A row found under its own id is no clash, so subset 3 can be renamed from "Epifit"
            // to "epifit". With id 0, a match on any stored subset is refused.
            if (other != id) return fail(fmt::format("Subset \"{}\" sudah ada", name));
        }
    }
    if (id != 0) {
        TK_ASSIGN(auto st, conn.prepare(kSubsetUpdate));
        TK_TRY(st.bind(1, id).bind(2, name).bind(3, color).run());
        if (conn.changes() == 0) return fail("Subset tidak ditemukan");
        return id;
    }
    TK_ASSIGN(auto st, conn.prepare(kSubsetInsert));
    TK_TRY(st.bind(1, name).bind(2, color).run());
    return conn.last_insert_id();
}

Status subset_members_set(db::Connection& conn, int64_t subset_id, const std::vector<int64_t>& taxon_ids,
                          bool add) {
    return db::with_transaction(conn, [&]() -> Status {
        {
            // Checked up front because an empty list or a removal would otherwise accept an
            // unknown subset in silence, and a failed insert would be blamed on the taxon.
            TK_ASSIGN(auto known, conn.prepare_cached(kSubsetExists));
            known.bind(1, subset_id);
            TK_ASSIGN(bool row, known.step());
            if (!row) return fail(fmt::format("Subset {} tidak ditemukan", subset_id));
        }
        // Adding a member twice or removing one that is not there changes nothing and is no error.
        TK_ASSIGN(auto st, conn.prepare_cached(add ? kMemberAdd : kMemberRemove));
        for (int64_t taxon_id : ids_distinct(taxon_ids)) {
            // The message says that no member was changed, which holds only because the error
            // leaves through the transaction and takes the earlier rows of the list with it.
            if (auto ran = st.bind(1, subset_id).bind(2, taxon_id).run(); !ran)
                return fail(db::missing_reference_named(std::move(ran).error(),
                                                        taxon_gone(taxon_id, "anggota subset tidak diubah")));
            // The same statement serves each id and must be reset before it is bound again.
            TK_TRY(st.reset());
        }
        return {};
    });
}

Status subset_delete(db::Connection& conn, int64_t id) {
    TK_ASSIGN(auto st, conn.prepare(kSubsetDelete));
    TK_TRY(st.bind(1, id).run());
    // Deleting no row is not an SQL error, so an unknown id shows only in the change count.
    if (conn.changes() == 0) return fail(fmt::format("Subset {} tidak ditemukan", id));
    return {};
}

Result<int64_t> reference_upsert(db::Connection& conn, const Reference& r, std::optional<int64_t> taxon_id) {
    const std::string citation = utf8_trim(r.citation);
    if (citation.empty()) return fail("Sitasi wajib diisi");
    int64_t id = r.id;
    if (id != 0) {
        TK_ASSIGN(auto st, conn.prepare(kRefUpdate));
        TK_TRY(st.bind(1, id).bind(2, citation).bind(3, r.doi).bind(4, r.url).bind(5, r.year).run());
        if (conn.changes() == 0) return fail(fmt::format("Rujukan {} tidak ditemukan", id));
    } else {
        TK_ASSIGN(auto st, conn.prepare(kRefInsert));
        TK_TRY(st.bind(1, citation).bind(2, r.doi).bind(3, r.url).bind(4, r.year).run());
        id = conn.last_insert_id();
    }
    // Runs after an update as well as an insert, so an existing reference can be linked to one
    // more taxon; linking it again is ignored.
    if (taxon_id) {
        TK_ASSIGN(auto st, conn.prepare(kRefLink));
        if (auto ran = st.bind(1, *taxon_id).bind(2, id).run(); !ran)
            return fail(
                db::missing_reference_named(std::move(ran).error(), taxon_gone(*taxon_id, "rujukan tidak disimpan")));
    }
    return id;
}

Status reference_unlink(db::Connection& conn, int64_t taxon_id, int64_t reference_id) {
    {
        TK_ASSIGN(auto st, conn.prepare(kRefUnlink));
        TK_TRY(st.bind(1, taxon_id).bind(2, reference_id).run());
        if (conn.changes() == 0) return fail("Rujukan tidak ditemukan");
    }
    // Has to follow the unlink, since a remaining link keeps the reference. If reference 7 is
    // linked to taxa 1 and 2, unlinking 1 leaves it in place and unlinking 2 then deletes it.
    TK_ASSIGN(auto st, conn.prepare(kRefDropUnused));
    return st.bind(1, reference_id).run();
}

}  // namespace tk
