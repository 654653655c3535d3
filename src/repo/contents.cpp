/*
 * Turns incoming HTML into a pair of normalized HTML and plain text and stores that pair for one
 * taxon and topic. content_write compares the pair with the stored row, puts the replaced HTML in
 * the history when one is due, then upserts or deletes the row and stamps the taxon.
 * content_write_new takes a pair made earlier and goes straight to the upsert. In both writers an
 * empty html means there is nothing to store.
 */
#include "repo/contents.h"

#include <utility>

#include "db/change_log.h"
#include "html/html_text.h"
#include "lib/text_form.h"
#include "lib/unicode.h"

namespace tk {

namespace {

constexpr const char* kCurrent = "SELECT html, updated_at FROM taxon_topic WHERE taxon_id=?1 AND topic_id=?2";
constexpr const char* kRecentVersions =
    "SELECT COUNT(*) FROM content_history WHERE taxon_id=?1 AND topic_id=?2 "
    "AND saved_at > datetime('now','-10 minutes')";
constexpr const char* kSaveVersion = "INSERT INTO content_history(taxon_id, topic_id, html) VALUES(?1,?2,?3)";
// ON CONFLICT needs a unique key on (taxon_id, topic_id), so a second write for the same pair
// replaces the row instead of adding one.
constexpr const char* kUpsert =
    "INSERT INTO taxon_topic(taxon_id, topic_id, html, plain, updated_at) VALUES(?1,?2,?3,?4, datetime('now')) "
    "ON CONFLICT(taxon_id, topic_id) DO UPDATE SET html=excluded.html, plain=excluded.plain, "
    "updated_at=excluded.updated_at";
constexpr const char* kRemove = "DELETE FROM taxon_topic WHERE taxon_id=?1 AND topic_id=?2";
constexpr const char* kTouchTaxon = "UPDATE taxon SET updated_at = datetime('now') WHERE id = ?1";

}  // namespace

ContentForms content_forms(std::string_view html_in) {
    ContentForms forms;
    forms.html = text_nfc(utf8_trim(html_in));
    // The text is taken from the normalized HTML, not from the input, so the two stored forms
    // agree.
    forms.plain = html_to_text(forms.html);
    // "<p> </p>" leaves only white space and clears both forms; a lone "<img" tag keeps the html
    // with a blank plain.
    if (utf8_trim(forms.plain).empty() && forms.html.find("<img") == std::string::npos) {
        forms.html.clear();
        forms.plain.clear();
    }
    return forms;
}

Result<std::optional<std::string>> content_write_new(db::Connection& conn, int64_t taxon_id, int64_t topic_id,
                                                     ContentForms forms) {
    if (forms.html.empty()) return std::optional<std::string>{};
    TK_ASSIGN(auto st, conn.prepare_cached(kUpsert));
    TK_TRY(st.bind(1, taxon_id).bind(2, topic_id).bind_kept(3, forms.html).bind_kept(4, forms.plain).run());
    // The statement is reset while both bound strings are still intact; only then is plain moved
    // out to the caller.
    TK_TRY(st.reset());
    return std::optional<std::string>(std::move(forms.plain));
}

Status content_write(db::Connection& conn, int64_t taxon_id, int64_t topic_id, std::string_view html_in,
                     bool reindex) {
    auto forms = content_forms(html_in);
    const std::string& html = forms.html;
    const std::string& plain = forms.plain;

    // The version, the content, the taxon's stamp and its search row go in
    // one transaction: all of them or none, and two savers of the same
    // content take turns instead of racing for the search row.
    return db::with_transaction(conn, [&]() -> Status {
        {
            TK_ASSIGN(auto st, conn.prepare_cached(kCurrent));
            st.bind(1, taxon_id).bind(2, topic_id);
            TK_ASSIGN(bool row, st.step());
            if (row) {
                TK_ASSIGN(std::string old_html, st.text(0));
                // Unchanged content ends here: no version, no new stamps and no search refresh.
                if (old_html == html) return {};
                if (!old_html.empty()) {
                    TK_ASSIGN(auto count, conn.prepare_cached(kRecentVersions));
                    count.bind(1, taxon_id).bind(2, topic_id);
                    TK_ASSIGN(bool has, count.step());
                    TK_ASSIGN(int64_t recent, has ? count.int64(0) : Result<int64_t>(0));
                    // With a version saved at 10:00, a write at 10:04 counts 1 and adds none; one
                    // at 10:11 counts 0 and keeps the HTML it is about to replace.
                    if (recent == 0) {
                        TK_ASSIGN(auto save, conn.prepare_cached(kSaveVersion));
                        TK_TRY(save.bind(1, taxon_id).bind(2, topic_id).bind(3, old_html).run());
                    }
                }
            }
        }

        // This runs after the history step, because either branch destroys the stored HTML that
        // step reads.
        if (!html.empty()) {
            TK_ASSIGN(auto st, conn.prepare_cached(kUpsert));
            TK_TRY(st.bind(1, taxon_id).bind(2, topic_id).bind(3, html).bind(4, plain).run());
        } else {
            TK_ASSIGN(auto st, conn.prepare_cached(kRemove));
            TK_TRY(st.bind(1, taxon_id).bind(2, topic_id).run());
        }
        {
            TK_ASSIGN(auto st, conn.prepare_cached(kTouchTaxon));
            TK_TRY(st.bind(1, taxon_id).run());
        }
        // Comes last so that the refresh runs after the content has changed; with reindex false
        // the search row is left to the caller.
        if (reindex) TK_TRY(search_index_refresh(conn, taxon_id));
        return {};
    });
}

Result<std::optional<std::string>> content_html_current(db::Connection& conn, int64_t taxon_id, int64_t topic_id) {
    TK_ASSIGN(auto st, conn.prepare_cached(kCurrent));
    st.bind(1, taxon_id).bind(2, topic_id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<std::string>();
    TK_ASSIGN(std::string html, st.text(0));
    return std::optional<std::string>(std::move(html));
}

}  // namespace tk
