/*
 * Loads glossary terms from a spreadsheet into one set, the first cell of a row being the term and
 * the second its definition. The sheet is read whole before any transaction begins, so an
 * unreadable file leaves the database untouched. Rows are then taken in order, each adding a term
 * or replacing the definition of the one it matches.
 */
#include "taxa/glossary.h"

#include <fmt/format.h>

#include "html/html_text.h"
#include "import/sheet_read.h"
#include "lib/unicode.h"
#include "repo/contents.h"
#include "repo/glossary.h"

namespace tk {

namespace {

bool ascii_case_equal(std::string_view a, std::string_view b) {
    // Past this check both texts have the same length, so one index serves both; bytes outside A
    // to Z must match exactly.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string definition_html(const std::string& definition) {
    if (definition.find('<') != std::string::npos) return definition;
    return fmt::format("<p>{}</p>", html_text_escape(definition));
}

Status import_rows(db::Connection& conn, const SheetData& sheet, int64_t set_id, GlossaryImportCounts& counts) {
    for (size_t i = 0; i < sheet.rows.size(); ++i) {
        const auto& row = sheet.rows[i];
        if (row.empty()) continue;
        std::string term = utf8_trim(row[0]);
        std::string definition = row.size() > 1 ? utf8_trim(row[1]) : std::string();
        if (term.empty()) continue;
        // Only the sheet's first row can be a heading: "Term" lowers to "term" and is skipped,
        // while a real term there is imported.
        if (i == 0) {
            std::string lower = utf8_lower(term);
            if (lower == "term" || lower == "istilah") continue;
        }
        // Reloaded per row so that a term written by an earlier row is found.
        TK_ASSIGN(auto existing, glossary_terms_load(conn, set_id, ""));
        const GlossaryTerm* found = nullptr;
        for (const auto& g : existing) {
            if (ascii_case_equal(g.term, term)) {
                found = &g;
                break;
            }
        }
        if (!found) {
            GlossaryTerm g;
            g.set_id = set_id;
            g.term = term;
            g.definition = definition_html(definition);
            TK_TRY(glossary_term_upsert(conn, g));
            ++counts.added;
        } else {
            // Starting from the stored term keeps its other fields; only the definition is
            // replaced.
            GlossaryTerm g = *found;
            g.definition = definition_html(definition);
            TK_TRY(glossary_term_upsert(conn, g));
            ++counts.updated;
        }
    }
    return {};
}

}  // namespace

Result<GlossaryImportCounts> glossary_import(db::Connection& conn, const std::string& path, int64_t set_id) {
    TK_ASSIGN(SheetData sheet, sheet_read(path, ""));
    // Inside a caller's open transaction nothing is begun here, and undoing a failed import is
    // left to the caller.
    const bool began = !conn.in_transaction();
    if (began) TK_TRY(conn.exec("BEGIN IMMEDIATE"));
    GlossaryImportCounts counts;
    if (auto r = import_rows(conn, sheet, set_id, counts); !r) {
        if (began) (void)conn.exec("ROLLBACK");
        return fail(std::move(r).error());
    }
    TK_TRY(transaction_end(conn, began));
    return counts;
}

}  // namespace tk
