/*
 * Decides whether one taxon's search row holds every term, either by substring tests on the stored
 * text or by asking the full-text index. The constructor builds the index query and, if all terms
 * suit the substring test, their lower-cased list. matches() uses that list and falls back to
 * index_says() when the list is empty or the row's text is unsuitable.
 */
#include "repo/fts_row_check.h"

#include <algorithm>

#include <sqlite3.h>

#include "repo/search_terms.h"
#include "lib/unicode.h"

namespace tk {

namespace {

bool ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}


}  // namespace

FtsRowCheck::FtsRowCheck(db::Connection& conn, const std::vector<std::string>& terms, std::string column)
    : conn_(conn), column_(std::move(column)) {
    query_ = column_.empty() ? fts_quote_terms(terms) : fts_column_query(column_, terms);
    bool fast = true;
    for (const auto& term : terms) {
        std::string bare;
        for (char ch : term)
            if (ch != '"') bare += ch;
        if (bare.empty()) continue;
        // One unsuitable term rules out the shortcut for all: with "rosa" and "ab" the list is
        // cleared below and each check goes to the index.
        if (!ascii(bare) || bare.size() < 3) fast = false;
        bare = ascii_lower(bare);
        ascii_terms_.push_back(std::move(bare));
    }
    if (!fast || ascii_terms_.empty()) ascii_terms_.clear();
}

Result<bool> FtsRowCheck::index_says(int64_t taxon_id) {
    TK_ASSIGN(auto st, conn_.prepare_cached("SELECT 1 FROM search_index WHERE search_index MATCH ?1 AND rowid = ?2"));
    st.bind(1, query_).bind(2, taxon_id);
    return st.step();
}

Result<bool> FtsRowCheck::matches(int64_t taxon_id) {
    if (ascii_terms_.empty()) return index_says(taxon_id);
    // The '' placeholder keeps two result columns in each form, so the loop below can read 0 as
    // names and 1 as content.
    const char* sql = column_ == "names"     ? "SELECT names, '' FROM search_index WHERE rowid = ?1"
                      : column_ == "content" ? "SELECT '', content FROM search_index WHERE rowid = ?1"
                                             : "SELECT names, content FROM search_index WHERE rowid = ?1";
    TK_ASSIGN(auto st, conn_.prepare_cached(sql));
    st.bind(1, taxon_id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return false;
    std::string cols[2];
    for (int i = 0; i < 2; ++i) {
        if (st.is_null(i)) continue;
        if (st.column_type(i) != SQLITE_TEXT) return index_says(taxon_id);
        TK_ASSIGN(cols[i], st.text(i));
        // ascii_lower would not fold other letters as the index does, so such a row goes to the
        // index.
        if (!ascii(cols[i])) return index_says(taxon_id);
        cols[i] = ascii_lower(cols[i]);
    }
    for (const auto& term : ascii_terms_) {
        const bool in_names = column_ != "content" && cols[0].find(term) != std::string::npos;
        const bool in_content = column_ != "names" && cols[1].find(term) != std::string::npos;
        // Terms may match in different columns when no column is set, but one found in neither
        // rejects the row.
        if (!in_names && !in_content) return false;
    }
    return true;
}

}  // namespace tk
