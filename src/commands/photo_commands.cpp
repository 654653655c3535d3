/*
 * Serves requests for online photos, name summaries, vernacular names and bulk downloads of remote
 * data. The direct handlers obtain only the project's folder from project_root_get, pass it to a
 * body function and turn the result into JSON. The two job handlers decode everything first and
 * move it into a closure, which receives the open project and the job context when it runs.
 */
#include "commands/photo_commands.h"

#include "jobs/job.h"
#include "online/remote_fetch.h"
#include "online/remote_photos.h"

namespace tk {

CommandResult cmd_remote_photos(AppState& st, const Args& a) {
    TK_ASSIGN(std::string source, a.req_string("source"));
    TK_ASSIGN(int64_t taxon_id, a.req_int("taxonId"));
    TK_ASSIGN(std::string query, a.req_string("query"));
    TK_ASSIGN(bool allow_nc, a.req_bool("allowNc"));
    // Only a copy of the folder path is taken, so the project is not held while the search runs. A
    // failure here, as when there is no folder to give, ends the request before the search.
    TK_ASSIGN(std::filesystem::path root, project_root_get(st));
    TK_ASSIGN(auto photos, remote_photos_body(root, taxon_id, source, query, allow_nc));
    return json_array_of(photos, [](const RemotePhoto& p) { return to_json(p); });
}

CommandResult cmd_commons_search(AppState& st, const Args& a) {
    TK_ASSIGN(std::string name, a.req_string("name"));
    TK_ASSIGN(std::filesystem::path root, project_root_get(st));
    TK_ASSIGN(auto images, commons_search_body(root, name));
    return json_array_of(images, [](const CommonsImage& c) { return to_json(c); });
}

CommandResult cmd_remote_photos_import(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon_id, a.req_int("taxonId"));
    TK_ASSIGN(Json raw, a.req<Json>("items"));
    // The shape is tested by hand because the argument is read as raw Json, which would let an
    // object or a text through.
    if (!raw.is_array()) return fail(a.invalid("items", Error("harus berupa larik foto")));
    std::vector<RemotePhoto> items;
    for (size_t i = 0; i < raw.size(); ++i) {
        auto item = remote_photo_from_json(raw[i]);
        // Messages count from 1: if raw[0] cannot be read, the text names "foto ke-1". One bad
        // item refuses the whole list before a job exists, so no part of it is imported.
        if (!item) return fail(a.invalid("items", Error(fmt::format("foto ke-{}: {}", i + 1, item.error().text()))));
        items.push_back(std::move(*item));
    }
    // The items are moved into the closure, and the handler's own list must not be used
    // afterwards.
    return job_start(st, kRemotePhotosImportLabel, [taxon_id, items = std::move(items)](OpenProject& p, JobCtx& ctx) {
        return remote_photos_import_job(p, taxon_id, items, ctx);
    });
}

CommandResult cmd_commons_import(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon_id, a.req_int("taxonId"));
    TK_ASSIGN(Json images, a.req<Json>("images"));
    // Only the outer array is tested here; its elements go on as raw Json to commons_import_body.
    if (!images.is_array()) return fail(a.invalid("images", Error("harus berupa larik gambar")));
    TK_ASSIGN(std::filesystem::path root, project_root_get(st));
    TK_ASSIGN(int64_t count, commons_import_body(root, taxon_id, images));
    return OrderedJson(count);
}

CommandResult cmd_wiki_summary(AppState& st, const Args& a) {
    TK_ASSIGN(std::string name, a.req_string("name"));
    TK_ASSIGN(std::filesystem::path root, project_root_get(st));
    TK_ASSIGN(auto summary, wiki_summary_body(root, name));
    // Finding no summary is an ordinary answer, null. A failed look-up has already returned
    // through TK_ASSIGN above.
    if (!summary) return null_answer();
    return to_json(*summary);
}

CommandResult cmd_fetch_vernacular(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon_id, a.req_int("taxonId"));
    TK_ASSIGN(std::filesystem::path root, project_root_get(st));
    TK_ASSIGN(int64_t added, fetch_vernacular_body(root, taxon_id));
    OrderedJson out = OrderedJson::object();
    out["added"] = added;
    return out;
}

CommandResult cmd_remote_fetch(AppState& st, const Args& a) {
    TK_ASSIGN(std::vector<int64_t> ids, a.req_int_array("taxonIds"));
    TK_ASSIGN(RemoteFetchOpts opts, a.req<RemoteFetchOpts>("opts"));
    return job_start(st, kRemoteFetchLabel, [ids = std::move(ids), opts = std::move(opts)](OpenProject& p, JobCtx& ctx) {
        return remote_fetch_run(p, ids, opts, ctx);
    });
}

}  // namespace tk
