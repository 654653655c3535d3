/*
 * Connects the media library's commands to the code that does the work. Arguments are decoded into
 * plain values first, so a malformed call ends before the project is taken; the body then runs
 * inside with_project or with_project_write and turns its result into JSON. Importing and
 * rebuilding thumbnails start jobs instead, whose functions receive the project and a job context
 * later. Warming up the decoders needs no project and works on the application state alone.
 * Changes answer with null or a number, and queries with objects, arrays or a path.
 */
#include "commands/media_commands.h"

#include <filesystem>

#include "jobs/job.h"
#include "lib/unicode.h"
#include "media/media_import.h"
#include "media/media_library.h"
#include "media/media_links.h"
#include "media/media_paths.h"
#include "media/thumbnails.h"
#include "repo/media_link_rows.h"
#include "repo/media_reads.h"
#include "repo/media_usage.h"
#include "repo/media_writes.h"
#include "repo/taxon_reads.h"

namespace tk {

namespace {

// Gives the generic id and text pair the key "file", under which cmd_media_missing sends the text
// out.
OrderedJson id_file_json(const IdText& r) {
    OrderedJson j;
    j["id"] = r.id;
    j["file"] = r.text;
    return j;
}

}  // namespace

// An absent category is passed to the query as an empty value. The answer carries the total beside
// the items, so a screen can show one slice and still know the size of the whole.
CommandResult cmd_media_list(AppState& st, const Args& a) {
    TK_ASSIGN(auto category, a.opt_int("categoryId"));
    TK_ASSIGN(std::string text, a.req_string("text"));
    TK_ASSIGN(std::string filter, a.req_string("filter"));
    TK_ASSIGN(int64_t offset, a.req_int("offset"));
    TK_ASSIGN(int64_t limit, a.req_int("limit"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(MediaPage page, media_query_page(p.connection, category, text, filter, offset, limit));
        OrderedJson out;
        out["items"] = json_array_of(page.items, media_to_json);
        out["total"] = page.total;
        return out;
    });
}

CommandResult cmd_media_get(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        // The record is loaded before its usage, so a failed load ends the command without the
        // second query. Both reads happen within one hold of the project.
        TK_ASSIGN(Media m, media_row_load(p.connection, id));
        TK_ASSIGN(auto usage, media_usage_list(p.connection, id));
        OrderedJson out;
        out["media"] = media_to_json(m);
        out["usage"] = json_array_of(usage, media_usage_to_json);
        return out;
    });
}

// Everything is decoded and checked before the job starts, so a bad argument fails this call
// directly instead of appearing later as a failed job.
CommandResult cmd_media_import(AppState& st, const Args& a) {
    MediaImportRequest req;
    TK_ASSIGN(auto paths, a.req_path_array("paths"));
    // One empty path refuses the whole request. The position in the message counts from 1: for
    // "a.jpg" followed by an empty string, i is 1 and the text names file 2.
    for (size_t i = 0; i < paths.size(); ++i) {
        // An empty name would reach the job as a file that is nowhere.
        if (paths[i].empty())
            return fail(a.invalid("paths", Error(fmt::format("jalur berkas ke-{} kosong", i + 1))));
        req.paths.push_back(paths[i].string());
    }
    TK_ASSIGN(req.category_id, a.opt_int("categoryId"));
    TK_ASSIGN(req.link, a.opt<LinkTarget>("link"));
    // The request is moved into the function because the job outlives this call and its local
    // variables.
    return job_start(st, "Impor media",
                     [req = std::move(req)](OpenProject& p, JobCtx& ctx) { return media_import_job(p, ctx, req); });
}

CommandResult cmd_media_update(AppState& st, const Args& a) {
    TK_ASSIGN(Json raw, a.req<Json>("m"));
    // Decoded by hand rather than through a typed argument, so the decoder's error has to be tied
    // to the argument "m" here.
    auto m = media_from_json(raw);
    if (!m) return fail(a.invalid("m", m.error()));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(media_row_update(p.connection, *m));
        return null_answer();
    });
}

CommandResult cmd_media_delete(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    // Passes the whole project rather than just its connection, and answers with the number that
    // media_remove returns.
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, media_remove(p, ids));
        return OrderedJson(n);
    });
}

CommandResult cmd_media_update_bulk(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    TK_ASSIGN(Json fields, a.req<Json>("fields"));
    // Checked before the project is taken; the individual fields are decoded inside, ahead of the
    // update, so a field that fails to decode leaves the rows untouched.
    if (!fields.is_object()) return fail(a.invalid("fields", Error("diharapkan objek")));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto assignments, media_bulk_fields_decode(fields));
        TK_ASSIGN(int64_t n, media_update_bulk_rows(p.connection, ids, assignments));
        return OrderedJson(n);
    });
}

CommandResult cmd_media_set_category(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    // A missing category is not an error: the empty value is handed on for all the given ids.
    TK_ASSIGN(auto category, a.opt_int("categoryId"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(media_set_category(p.connection, ids, category));
        return null_answer();
    });
}

CommandResult cmd_media_categories(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto list, media_categories_load(p.connection));
        return json_array_of(list, named_count_to_json);
    });
}

CommandResult cmd_media_category_save(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    TK_ASSIGN(std::string name, a.req_string("name"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // The answer is the number returned by the store call, not the id that was sent in.
        TK_ASSIGN(int64_t out, media_category_store(p.connection, id, name));
        return OrderedJson(out);
    });
}

CommandResult cmd_media_category_delete(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(media_category_delete(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_media_links(AppState& st, const Args& a) {
    // The target is put together from three separate optional keys, unlike cmd_media_link, which
    // reads one ready-made object. Leaving out all three is accepted here and passed on.
    LinkTarget t;
    TK_ASSIGN(t.taxon_id, a.opt_int("taxonId"));
    TK_ASSIGN(t.topic_id, a.opt_int("topicId"));
    TK_ASSIGN(t.term_id, a.opt_int("termId"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto links, media_links_load(p.connection, t));
        return json_array_of(links, media_link_to_json);
    });
}

CommandResult cmd_media_link(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("mediaIds"));
    TK_ASSIGN(LinkTarget t, a.req<LinkTarget>("target"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // Each medium gets its own link to the same target, in the order given. The first failure
        // ends the loop, so later ids are not tried; an empty list makes no links and answers
        // null.
        for (int64_t id : ids) TK_TRY(media_link_add(p.connection, id, t.taxon_id, t.topic_id, t.term_id));
        return null_answer();
    });
}

CommandResult cmd_media_unlink(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("linkId"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(media_link_delete(p.connection, id));
        return null_answer();
    });
}

CommandResult cmd_media_link_update(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("linkId"));
    TK_ASSIGN(auto caption, a.opt_string("captionOverride"));
    TK_ASSIGN(bool primary, a.req_bool("isPrimary"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // The optional caption goes through link_caption_normalize before it is stored, so the
        // text in the row may differ from the text sent.
        TK_TRY(media_link_update_row(p.connection, id, link_caption_normalize(caption), primary));
        return null_answer();
    });
}

CommandResult cmd_media_links_reorder(AppState& st, const Args& a) {
    TK_ASSIGN(auto ids, a.req_int_array("ids"));
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        // The sequence of the ids is the input that matters, so the list is passed on unsorted.
        TK_TRY(media_links_reorder(p.connection, ids));
        return null_answer();
    });
}

CommandResult cmd_media_usage_report(AppState& st, const Args& a) {
    // Kept optional down to the query, so that a call without ids stays distinct from one with an
    // empty list.
    TK_ASSIGN(auto ids, a.opt<std::vector<int64_t>>("ids"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto report, media_usage_query(p, ids));
        return to_json(report);
    });
}

CommandResult cmd_media_missing(AppState& st, const Args&) {
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto rows, media_missing_list(p));
        return json_array_of(rows, id_file_json);
    });
}

CommandResult cmd_media_auto_link(AppState& st, const Args&) {
    return with_project_write(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(int64_t n, media_auto_link(p.connection));
        return OrderedJson(n);
    });
}

CommandResult cmd_media_regen_thumbs(AppState& st, const Args&) {
    // The function captures nothing, because the job supplies both the project and the context
    // when it runs.
    return job_start(st, "Membuat ulang thumbnail",
                     [](OpenProject& p, JobCtx& ctx) { return thumbnails_regen_job(p, ctx); });
}

CommandResult cmd_media_abs_path(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(std::filesystem::path file, media_abs_path_of(p, id));
        // A file name can hold bytes that are not valid UTF-8, which JSON text cannot carry, so
        // the path is converted before it is put in the answer.
        return OrderedJson(utf8_lossy(file.string()));
    });
}

CommandResult cmd_media_warm(AppState& st, const Args&) {
    std::lock_guard lock(st.warm_mutex);
    // A std::jthread stays joinable after its function has ended, until it is joined, so this test
    // also holds off a second start once the warm-up is done. The mutex keeps two simultaneous
    // calls from both finding the slot free. Destroying the thread object joins it, so teardown
    // waits for a warm-up still running.
    if (!st.warm_thread.joinable()) st.warm_thread = std::jthread([] { media_import_warm(); });
    return OrderedJson(nullptr);
}

CommandResult cmd_media_set_thumb(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t id, a.req_int("id"));
    // The picture may be left out; media_thumb_choose then receives an empty value and decides
    // what that means for the thumbnail.
    TK_ASSIGN(auto picture, a.opt_path("path"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_TRY(media_thumb_choose(p, id, picture));
        return null_answer();
    });
}

CommandResult cmd_media_taxon_folders(AppState& st, const Args& a) {
    TK_ASSIGN(std::string text, a.req_string("text"));
    return with_project(st, [&](OpenProject& p) -> CommandResult {
        TK_ASSIGN(auto rows, media_taxon_folders_load(p.connection, text));
        return json_array_of(rows, taxon_folder_to_json);
    });
}

}  // namespace tk
