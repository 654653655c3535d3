/*
 * Reads, validates and writes glossary sets and their terms on the caller's connection. Terms and
 * definitions are brought to Unicode NFC before they are stored, so the comparisons SQL makes
 * later see one spelling of the same text. Validation runs ahead of the write it guards, and after
 * an UPDATE or DELETE by id the change count tells an unknown id from success. Nothing here begins
 * a transaction, so a check and its write hold together only inside one the caller has opened.
 */
#include "repo/glossary.h"

#include <fmt/format.h>

#include "lib/text_form.h"
#include "lib/unicode.h"

namespace tk {

namespace {

constexpr const char* kSetsSql =
    "SELECT s.id, s.name, (SELECT COUNT(*) FROM glossary_term t WHERE t.set_id = s.id) "
    "FROM glossary_set s ORDER BY s.sort_order, s.name";
// A NULL ?1 switches the set filter off. The LEFT JOIN keeps terms that are no alias, with NULL as
// the name of their main term.
constexpr const char* kTermsSql =
    "SELECT g.id, g.set_id, g.term, g.definition, g.alias_of, a.term, g.needs_review, g.excluded, g.no_link\n"
    "FROM glossary_term g LEFT JOIN glossary_term a ON a.id = g.alias_of\n"
    "WHERE (?1 IS NULL OR g.set_id = ?1) AND (?2 = '' OR g.term LIKE '%' || ?2 || '%')\n"
    "ORDER BY g.term COLLATE NOCASE";
// NOCASE folds ASCII letters only: "Stamen" matches "stamen", but "É" and "é" stay different
// terms.
constexpr const char* kSameTerm = "SELECT id FROM glossary_term WHERE set_id=?1 AND term=?2 COLLATE NOCASE";
constexpr const char* kUpdate =
    "UPDATE glossary_term SET set_id=?2, term=?3, definition=?4, alias_of=?5, needs_review=?6, excluded=?7, "
    "no_link=?8 WHERE id=?1";
constexpr const char* kInsert =
    "INSERT INTO glossary_term(set_id, term, definition, alias_of, needs_review, excluded, no_link) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7)";

}  // namespace

Result<std::vector<NamedCount>> glossary_sets_load(db::Connection& conn) {
    TK_ASSIGN(auto st, conn.prepare_cached(kSetsSql));
    return rows_collect(st, named_count_row_next);
}

Result<std::vector<GlossaryTerm>> glossary_terms_load(db::Connection& conn, std::optional<int64_t> set_id,
                                                       std::string_view text) {
    TK_ASSIGN(const std::string needle, search_text_prepare(text));
    TK_ASSIGN(auto st, conn.prepare_cached(kTermsSql));
    st.bind(1, set_id).bind(2, needle);
    return rows_collect(st, glossary_term_row_next);
}

Result<int64_t> glossary_set_write(db::Connection& conn, int64_t id, std::string_view name) {
    std::string trimmed = utf8_trim(name);
    if (trimmed.empty()) return fail("Nama set wajib diisi");
    if (id != 0) {
        TK_ASSIGN(auto st, conn.prepare("UPDATE glossary_set SET name=?2 WHERE id=?1"));
        st.bind(1, id).bind(2, trimmed);
        TK_TRY(st.run());
        // SQLite counts a matched row even when the new name equals the old one, so zero here
        // means that no set has this id.
        if (conn.changes() == 0) return fail("Set glosarium tidak ditemukan");
        return id;
    }
    TK_ASSIGN(auto st, conn.prepare("INSERT INTO glossary_set(name) VALUES(?1)"));
    st.bind(1, trimmed);
    TK_TRY(st.run());
    return conn.last_insert_id();
}

Status glossary_set_delete(db::Connection& conn, int64_t id) {
    // Looked up before the count so that an unknown id gets its own message: with a single set
    // left, deleting an id that does not exist reports "tidak ditemukan", not the minimum of one
    // set.
    TK_ASSIGN(auto st_known, conn.prepare("SELECT 1 FROM glossary_set WHERE id=?1"));
    st_known.bind(1, id);
    TK_ASSIGN(bool known, st_known.step());
    if (!known) return fail(fmt::format("Set glosarium {} tidak ditemukan", id));
    TK_ASSIGN(auto sets, conn.query_int("SELECT COUNT(*) FROM glossary_set"));
    // With two sets the count passes and one remains; with one it is refused. A missing count is
    // taken as 0 and refuses too.
    if (sets.value_or(0) < 2) return fail("Minimal harus ada satu set glosarium");
    TK_ASSIGN(auto st, conn.prepare("DELETE FROM glossary_set WHERE id=?1"));
    st.bind(1, id);
    TK_TRY(st.run());
    if (conn.changes() == 0) return fail(fmt::format("Set glosarium {} tidak ditemukan", id));
    return {};
}

Result<int64_t> glossary_term_insert(db::Connection& conn, int64_t set_id, std::string_view term,
                                     std::string_view definition) {
    TK_ASSIGN(auto st, conn.prepare("INSERT INTO glossary_term(set_id, term, definition) VALUES(?1,?2,?3)"));
    st.bind(1, set_id).bind(2, text_nfc(term)).bind(3, text_nfc(definition));
    TK_TRY(st.run());
    return conn.changes();
}

Status glossary_term_delete(db::Connection& conn, int64_t id) {
    TK_ASSIGN(auto st, conn.prepare("DELETE FROM glossary_term WHERE id=?1"));
    st.bind(1, id);
    TK_TRY(st.run());
    if (conn.changes() == 0) return fail(fmt::format("Istilah glosarium {} tidak ditemukan", id));
    return {};
}

Result<int64_t> glossary_term_upsert(db::Connection& conn, const GlossaryTerm& g) {
    // Trimmed before the empty test, so a term of nothing but white space is refused, and
    // normalised before the duplicate lookup, which must compare the form that will be stored.
    std::string term = text_nfc(utf8_trim(g.term));
    if (term.empty()) return fail("Istilah wajib diisi");
    const std::string definition = text_nfc(g.definition);
    {
        TK_ASSIGN(auto st, conn.prepare_cached(kSameTerm));
        st.bind(1, g.set_id).bind(2, term);
        // A row with the term's own id is no duplicate, which lets a term change its case: saving
        // id 7 as "Stamen" over "stamen" finds row 7 and passes, while the same text with id 0
        // fails.
        TK_TRY(st.each_row([&](const db::Stmt& q) -> Status {
            TK_ASSIGN(int64_t other, q.int64(0));
            if (other != g.id) return fail(fmt::format("Istilah \"{}\" sudah ada di set ini", term));
            return {};
        }));
    }
    if (g.id != 0 && g.alias_of == g.id) return fail("Istilah tidak bisa menjadi alias dirinya sendiri");

    if (g.id != 0) {
        TK_ASSIGN(auto st, conn.prepare_cached(kUpdate));
        // The UPDATE takes the id as ?1, so its other parameters sit one number higher than in the
        // INSERT below; a new column has to be added to both numberings.
        st.bind(1, g.id).bind(2, g.set_id).bind(3, term).bind(4, definition).bind(5, g.alias_of);
        st.bind(6, g.needs_review).bind(7, g.excluded).bind(8, g.no_link);
        TK_TRY(st.run());
        if (conn.changes() == 0) return fail(fmt::format("Istilah glosarium {} tidak ditemukan", g.id));
        return g.id;
    }
    TK_ASSIGN(auto st, conn.prepare_cached(kInsert));
    st.bind(1, g.set_id).bind(2, term).bind(3, definition).bind(4, g.alias_of);
    st.bind(5, g.needs_review).bind(6, g.excluded).bind(7, g.no_link);
    TK_TRY(st.run());
    return conn.last_insert_id();
}

}  // namespace tk
