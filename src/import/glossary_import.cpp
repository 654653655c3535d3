#include "import/glossary_import.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "html/html_text.h"
#include "import/sheet_cursor.h"
#include "lib/text_form.h"
#include "lib/unicode.h"
#include "repo/contents.h"
#include "repo/glossary.h"

namespace tk {

namespace {

std::string definition_html(const std::string& definition) {
    if (definition.find('<') != std::string::npos) return definition;
    return fmt::format("<p>{}</p>", html_text_escape(definition));
}

Status import_rows(db::Connection& conn, SheetCursor& sheet, int64_t set_id, GlossaryImportCounts& counts) {
    {
        TK_ASSIGN(auto st, conn.prepare("SELECT 1 FROM glossary_set WHERE id = ?1"));
        st.bind(1, set_id);
        TK_ASSIGN(bool row, st.step());
        if (!row) return fail(fmt::format("Set glosarium {} tidak ditemukan", set_id));
    }
    // The set is read once and kept up to date as rows are written, keyed by
    // the term with A-Z lower-cased (the match rule: the same bytes but for
    // the case of A to Z), so a term an earlier row wrote is found and the
    // import stays linear in the number of rows.
    TK_ASSIGN(std::vector<GlossaryTerm> terms, glossary_terms_load(conn, set_id, ""));
    std::unordered_map<std::string, size_t> by_key;
    by_key.reserve(terms.size() + sheet.rows());
    for (size_t i = 0; i < terms.size(); ++i) by_key.try_emplace(ascii_lower(terms[i].term), i);

    // The table's rows are taken as they are written, never held whole.
    std::vector<std::string> row;
    for (size_t i = 0;; ++i) {
        TK_ASSIGN(bool more, sheet.next(row));
        if (!more) break;
        if (row.empty()) continue;
        std::string term = text_nfc(utf8_trim(row[0]));
        std::string definition = row.size() > 1 ? utf8_trim(row[1]) : std::string();
        if (term.empty()) continue;
        if (i == 0) {
            std::string lower = utf8_lower(term);
            if (lower == "term" || lower == "istilah") continue;
        }
        std::string key = ascii_lower(term);
        if (auto found = by_key.find(key); found != by_key.end()) {
            GlossaryTerm& g = terms[found->second];
            g.definition = definition_html(definition);
            TK_TRY(glossary_term_upsert(conn, g));
            ++counts.updated;
            continue;
        }
        GlossaryTerm g;
        g.set_id = set_id;
        g.term = term;
        g.definition = definition_html(definition);
        TK_ASSIGN(g.id, glossary_term_upsert(conn, g));
        ++counts.added;
        by_key.emplace(std::move(key), terms.size());
        terms.push_back(std::move(g));
    }
    return {};
}

}  // namespace

Result<GlossaryImportCounts> glossary_import(db::Connection& conn, const std::string& path, int64_t set_id) {
    TK_ASSIGN(SheetCursor sheet, SheetCursor::open(path, ""));
    GlossaryImportCounts counts;
    counts.encoding_notice = sheet.encoding_notice();
    TK_TRY(db::with_transaction(conn, [&] { return import_rows(conn, sheet, set_id, counts); }));
    return counts;
}

}  // namespace tk
