/*
 * Serves the topic and content requests by decoding the arguments, running one repository or
 * content call on the project and turning its result into JSON. Decoding comes first, so a
 * malformed argument is answered before the project is taken. Inside the project lambdas a failed
 * call returns its error from the lambda, and that becomes the handler's answer. Lists are
 * answered as arrays, empty when nothing is found, and the other calls give an id, a count, a text
 * or null.
 */
#include "commands/topic_commands.h"

#include "html/html_text.h"
#include "repo/content_history.h"
#include "repo/contents.h"
#include "repo/records.h"
#include "repo/topics.h"
#include "taxa/content_find.h"

namespace tk {

// The lambda names CommandResult as its return type because it returns both a JSON array and,
// through TK_ASSIGN, an error; the compiler could not deduce one type from the two.
CommandResult cmd_topics_list(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto topics, topics_load(p.connection));
        OrderedJson out = OrderedJson::array();
        for (const auto& t : topics) out.push_back(topic_to_json(t));
        return out;
    });
}

CommandResult cmd_topic_save(AppState& st, const Args& a) {
    TK_ASSIGN(Topic t, a.record<Topic>("t"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t id, topic_upsert(p.connection, t));
        // The answer is the id that topic_upsert gives back rather than the one sent in, so the
        // caller learns it for a topic just created.
        return OrderedJson(id);
    });
}

CommandResult cmd_topic_delete(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(topic_delete_keep_history(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_topics_reorder(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(topics_reorder(p.connection, ids));
        return null_answer();
    });
}

CommandResult cmd_content_save(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon, a.req_int("taxonId"));
    TK_ASSIGN(int64_t topic, a.req_int("topicId"));
    TK_ASSIGN(std::string html, a.req_string("html"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(content_write(p.connection, taxon, topic, html, true));
        return null_answer();
    });
}

CommandResult cmd_content_history(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon, a.req_int("taxonId"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto versions, content_history_load(p.connection, taxon));
        OrderedJson out = OrderedJson::array();
        for (const auto& v : versions) out.push_back(content_version_to_json(v));
        return out;
    });
}

CommandResult cmd_content_restore(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t version, a.req_int("versionId"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(content_version_restore(p.connection, version));
        return null_answer();
    });
}

// Answers a number for the version and restores nothing, so it goes through with_project, where
// cmd_content_restore takes with_project_write.
CommandResult cmd_content_restore_spread(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t version, a.req_int("versionId"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, content_restore_spread_count(p.connection, version));
        return OrderedJson(n);
    });
}

CommandResult cmd_content_find(AppState& st, const Args& a) {
    TK_ASSIGN(std::string find, a.req_string("find"));
    TK_ASSIGN(FindOpts opts, a.record<FindOpts>("opts"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto hits, content_find(p.connection, find, opts));
        OrderedJson out = OrderedJson::array();
        for (const auto& h : hits) out.push_back(content_hit_to_json(h));
        return out;
    });
}

CommandResult cmd_content_replace(AppState& st, const Args& a) {
    TK_ASSIGN(std::string find, a.req_string("find"));
    TK_ASSIGN(std::string replace, a.req_string("replace"));
    TK_ASSIGN(FindOpts opts, a.record<FindOpts>("opts"));
    // Required, but null stands for every content.
    TK_ASSIGN(Json raw, a.req<Json>("targets"));
    // Two cases must stay apart: no value means every content, while an empty list means no pair
    // was named. All pairs are checked before the project is taken, so one bad pair at the end
    // refuses the whole request with nothing replaced.
    std::optional<std::vector<std::pair<int64_t, int64_t>>> targets;
    if (!raw.is_null()) {
        auto pairs = json_value_as<std::vector<std::vector<int64_t>>>(raw);
        if (!pairs) return fail(a.invalid("targets", pairs.error()));
        // Engaged before the loop, because an empty array never enters it and would otherwise pass
        // for null and widen the replacement to every content.
        targets.emplace();
        for (const auto& pr : *pairs) {
            // The entity id comes first and the topic id second: [[7,3],[7,4]] becomes (7,3) and
            // (7,4), while [[7]] or [[7,3,1]] is refused.
            if (pr.size() != 2)
                return fail(a.invalid("targets", Error("setiap sasaran berisi dua bilangan: id entitas dan id topik")));
            targets->emplace_back(pr[0], pr[1]);
        }
    }
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, content_replace(p, find, replace, opts, targets));
        return OrderedJson(n);
    });
}

CommandResult cmd_content_clean_all(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, content_clean_all(p));
        return OrderedJson(n);
    });
}

// Works on the given text alone and stores nothing; the only error it can answer is a missing or
// mistyped argument.
CommandResult cmd_html_clean(AppState&, const Args& a) {
    TK_ASSIGN(std::string html, a.req_string("html"));
    return OrderedJson(content_html_clean(html));
}

}  // namespace tk
