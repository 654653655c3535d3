/*
 * Answers the commands for global search, taxon details, the glossary and the reports. Reads run
 * through `with_project`, changes through `with_project_write`, so an error returned inside a
 * writing callback also rolls back what it wrote. The callbacks borrow the decoded arguments by
 * reference, which works because they finish before the handler returns.
 */
#include "commands/detail_commands.h"

#include "repo/global_search.h"
#include "repo/glossary.h"
#include "repo/records.h"
#include "import/glossary_import.h"
#include "taxa/reports.h"
#include "taxa/taxon_detail.h"

namespace tk {

CommandResult cmd_global_search(AppState& st, const Args& a) {
    TK_ASSIGN(std::string text, a.req_string("text"));
    TK_ASSIGN(auto limit, a.opt_uint("limit"));
    TK_ASSIGN(GlobalSearchResult result, with_project(st, [&](OpenProject& p) -> Result<GlobalSearchResult> {
                  // An absent or null limit becomes 8; an explicit 0 is passed on as 0.
                  return global_search_query(p.connection, text, limit.value_or(8));
              }));
    // Written after the lock is let go: the palette asks on every keystroke.
    return to_json(result);
}

CommandResult cmd_taxon_get(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    // The detail JSON is built while the lock is held, because building it needs the connection.
    return with_project(st, [&](OpenProject& p) -> CommandResult { return taxon_detail_json(p.connection, id); });
}

CommandResult cmd_glossary_sets(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto sets, glossary_sets_load(p.connection));
        // Made an array up front, so that a project without sets answers [] and not null.
        OrderedJson out = OrderedJson::array();
        for (const auto& s : sets) out.push_back(named_count_to_json(s));
        return out;
    });
}

CommandResult cmd_glossary_set_save(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    TK_ASSIGN(std::string name, a.req_string("name"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t saved, glossary_set_write(p.connection, id, name));
        // Answers the id that the write returned, not the `id` argument.
        return OrderedJson(saved);
    });
}

CommandResult cmd_glossary_set_delete(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // A failure leaves the callback here, before the null answer, and the wrapper then rolls
        // back instead of committing.
        TK_TRY(glossary_set_delete(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_glossary_terms(AppState& st, const Args& a) {
    // An absent or null `setId` is passed on as none, while `text` must be present, though it may
    // be empty.
    TK_ASSIGN(auto set_id, a.opt_int("setId"));
    TK_ASSIGN(std::string text, a.req_string("text"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto terms, glossary_terms_load(p.connection, set_id, text));
        OrderedJson out = OrderedJson::array();
        for (const auto& g : terms) out.push_back(glossary_term_to_json(g));
        return out;
    });
}

CommandResult cmd_glossary_term_save(AppState& st, const Args& a) {
    // Decoding the whole record first means that a wrong field, a repeated key or a NUL text
    // inside `g` fails the call before a transaction begins.
    TK_ASSIGN(GlossaryTerm g, a.record<GlossaryTerm>("g"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t id, glossary_term_upsert(p.connection, g));
        return OrderedJson(id);
    });
}

CommandResult cmd_glossary_term_delete(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(glossary_term_delete(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_glossary_import(AppState& st, const Args& a) {
    TK_ASSIGN(auto path, a.req_path("path"));
    TK_ASSIGN(int64_t set_id, a.req_int("setId"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // The whole import runs under the project lock and in one transaction: if it fails, no
        // term it added or updated stays, and other commands that need the project wait until it
        // ends.
        TK_ASSIGN(GlossaryImportCounts counts, glossary_import(p.connection, path.string(), set_id));
        OrderedJson out = OrderedJson::object();
        out["added"] = counts.added;
        out["updated"] = counts.updated;
        // The key is left out when there is no notice, so a reader must treat it as optional.
        if (!counts.encoding_notice.empty()) out["encodingNotice"] = counts.encoding_notice;
        return out;
    });
}

CommandResult cmd_report_adhoc(AppState& st, const Args& a) {
    TK_ASSIGN(auto names, a.req_string_array("names"));
    TK_ASSIGN(uint64_t max_similar, a.req_uint("maxSimilar"));
    // Unlike the global search, the report's JSON is finished before the lock is let go.
    return with_project(st, [&](OpenProject& p) -> CommandResult { return report_adhoc(p.connection, names, max_similar); });
}

CommandResult cmd_report_quality(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult { return report_quality(p.connection); });
}

}  // namespace tk
