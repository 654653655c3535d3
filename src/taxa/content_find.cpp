/*
 * Searches topic contents and edits them in bulk. Searching works on the plain text of each
 * content, while replacing works on the stored HTML, one stretch of text between tags at a time,
 * with the pattern built the same way for both. The two bulk edits share one shape: backup first,
 * then a transaction that writes only contents that really changed, refreshes the index of the
 * taxa touched and adds one log entry. An error inside the transaction ends the edit with that
 * error.
 */
#include "taxa/content_find.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "db/backup.h"
#include "db/change_log.h"
#include "html/html_text.h"
#include "lib/prefs.h"
#include "lib/unicode.h"
#include "repo/content_history.h"
#include "repo/contents.h"

namespace tk {

namespace {

constexpr const char* kBackupFailed = "Cadangan tidak dapat dibuat, isi tidak diubah";

// The bulk edits promise the user a backup to go back to; an edit whose
// backup failed does not run.
Status backup_before_edit(OpenProject& project) {
    // How many backups are kept comes from the user's preferences, read anew for each edit.
    auto made = backup_ensure(project, prefs_backup_keep(prefs_load()));
    if (!made) return fail(made.error().wrap(kBackupFailed));
    return {};
}

// Tags are copied, text between them has every match replaced, so a
// replacement never lands inside markup.
Result<std::string> replace_outside_tags(const Regex& re, std::string_view html, std::string_view templ) {
    // Group 1 is a whole tag, group 2 a run of text. A "<" that no ">" ever closes fits neither,
    // and is carried over by the gap copying below.
    static const Regex segment = Regex::fixed("(<[^>]*>)|([^<]+)");
    TK_ASSIGN(auto parts, segment.find_all(html));
    std::string out;
    out.reserve(html.size());
    size_t copied = 0;
    for (const auto& m : parts) {
        // Copies whatever lies between the previous segment and this one, so characters the
        // pattern skipped are not lost.
        out.append(html.substr(copied, m.begin - copied));
        std::string_view piece = html.substr(m.begin, m.end - m.begin);
        if (m.groups.size() > 1 && m.groups[1]) {
            out.append(piece);
        } else {
            // The pattern sees one piece at a time, so a match cannot span a tag: in "Panthera
            // <i>tigris</i>" the search "Panthera tigris" replaces nothing.
            TK_ASSIGN(std::string replaced, re.replace_all_template(piece, templ));
            out += replaced;
        }
        copied = m.end;
    }
    // The tail after the last segment; with no segments at all `copied` is 0 and the input comes
    // back whole.
    out.append(html.substr(copied));
    return out;
}

}  // namespace

Status read_json(const Json& j, FindOpts& out) {
    JsonFields f(j, "FindOpts");
    f.required("caseSensitive", out.case_sensitive);
    f.required("wholeWord", out.whole_word);
    f.required("regex", out.regex);
    return f.status();
}

OrderedJson content_hit_to_json(const ContentHit& h) { return record_to_json(h); }

Result<Regex> find_pattern_build(std::string_view find, const FindOpts& opts) {
    // An empty pattern would match at every position, so it is refused before compiling.
    if (find.empty()) return fail("Teks pencarian kosong");
    // Escaping makes a plain search literal: the dot in "sp." matches only a dot.
    std::string pattern = opts.regex ? std::string(find) : regex_escape(find);
    if (opts.whole_word) pattern = fmt::format("\\b{}\\b", pattern);
    auto re = Regex::compile(pattern, RegexOptions{.caseless = !opts.case_sensitive});
    if (!re) return fail(fmt::format("Pola regex tidak valid: {}", re.error().text()));
    return re;
}

std::string find_snippet(std::string_view text, size_t match_begin) {
    // `match_begin` counts bytes while the snippet is measured in characters, so the offset is
    // converted first. With 60 characters before the match, 19 are skipped and 41 remain; with 10,
    // none are skipped.
    size_t before = utf8_length(text.substr(0, match_begin));
    size_t skip = before > 41 ? before - 41 : 0;
    // Walk to the first character of the snippet.
    size_t pos = utf8_prefix(text, skip).size();
    return utf8_prefix(text.substr(pos), 140);
}

Result<std::vector<ContentHit>> content_find(db::Connection& conn, std::string_view find, const FindOpts& opts) {
    TK_ASSIGN(Regex re, find_pattern_build(find, opts));
    TK_ASSIGN(auto rows, contents_of_live_taxa(conn));
    std::vector<ContentHit> hits;
    for (const auto& row : rows) {
        std::string text = html_to_text(row.html);
        // A pattern that reaches its match limit on one content fails the whole search; no partial
        // list is returned.
        TK_ASSIGN(auto matches, re.find_all(text));
        if (matches.empty()) continue;
        // One hit stands for one content, however many matches it has; the snippet shows the
        // first.
        hits.push_back(ContentHit{.taxon_id = row.taxon_id,
                                  .topic_id = row.topic_id,
                                  .taxon_name = row.taxon_name,
                                  .topic_title = row.topic_title,
                                  .matches = static_cast<int64_t>(matches.size()),
                                  .snippet = find_snippet(text, matches.front().begin)});
    }
    return hits;
}

Result<int64_t> content_replace(OpenProject& project, std::string_view find, std::string_view replace,
                                const FindOpts& opts,
                                const std::optional<std::vector<std::pair<int64_t, int64_t>>>& targets) {
    TK_TRY(backup_before_edit(project));
    TK_ASSIGN(Regex re, find_pattern_build(find, opts));
    db::Connection& conn = project.connection;
    TK_ASSIGN(auto rows, contents_all(conn));
    std::set<std::pair<int64_t, int64_t>> wanted;
    // No `targets` means every content, whereas an empty list means none: `wanted` is then empty
    // and every row is skipped.
    if (targets) wanted.insert(targets->begin(), targets->end());

    int64_t changed = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        std::set<int64_t> taxa;
        for (const auto& row : rows) {
            if (targets && !wanted.contains({row.taxon_id, row.topic_id})) continue;
            // A cheap test on the raw HTML. The match may lie inside a tag, in which case the
            // replacement changes nothing and the comparison below drops the row.
            TK_ASSIGN(bool any, re.search(row.html));
            if (!any) continue;
            TK_ASSIGN(std::string html, replace_outside_tags(re, row.html, replace));
            if (html == row.html) continue;
            TK_TRY(content_write(conn, row.taxon_id, row.topic_id, html, false));
            ++changed;
            // A set, so a taxon with several changed contents has its index refreshed once, after
            // all writes.
            taxa.insert(row.taxon_id);
        }
        for (int64_t t : taxa) TK_TRY(search_index_refresh(conn, t));
        // The log entry is part of the edit here: if it cannot be written, the transaction fails
        // with it. It is written even when `changed` is 0.
        TK_TRY(change_log_add(conn, log_action::kBulkReplace, log_entity::kContent, std::nullopt,
                       fmt::format("\"{}\" → \"{}\" pada {} isi", find, replace, changed)));
        return {};
    }));
    return changed;
}

Result<int64_t> content_clean_all(OpenProject& project) {
    TK_TRY(backup_before_edit(project));
    db::Connection& conn = project.connection;
    TK_ASSIGN(auto rows, contents_all(conn));
    int64_t changed = 0;
    TK_TRY(db::with_transaction(conn, [&]() -> Status {
        std::set<int64_t> taxa;
        for (const auto& row : rows) {
            std::string html = content_html_clean(row.html);
            // Content that cleaning leaves as it was is neither written nor counted, so a repeated
            // run touches only what still changes.
            if (html == row.html) continue;
            TK_TRY(content_write(conn, row.taxon_id, row.topic_id, html, false));
            ++changed;
            taxa.insert(row.taxon_id);
        }
        // Cleaning can change the plain text (a style body, a comment), and
        // the taxa list searches the index, not the contents.
        for (int64_t t : taxa) TK_TRY(search_index_refresh(conn, t));
        TK_TRY(change_log_add(conn, log_action::kClean, log_entity::kContent, std::nullopt,
                       fmt::format("{} isi dibersihkan", changed)));
        return {};
    }));
    return changed;
}

}  // namespace tk
