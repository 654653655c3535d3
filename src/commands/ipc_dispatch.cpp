/*
 * Turns a command name with JSON text into one answer. The name is looked up in a fixed table
 * through buckets keyed by length, and the row found decides where the handler runs: async rows go
 * to the worker pool, the rest run on the calling thread. Either way the arguments are parsed, the
 * handler is called, and its value or error becomes the text handed to the respond callback.
 * Exceptions thrown by a handler are turned into ordinary failures on that path. The remaining
 * functions restore a project left inside a transaction and read the open project's folder under
 * its own lock.
 */
#include "commands/ipc.h"

#include <array>
#include <exception>
#include <new>
#include <vector>

#include "commands/ai_commands.h"
#include "commands/detail_commands.h"
#include "commands/export_commands.h"
#include "commands/handler.h"
#include "commands/import_commands.h"
#include "commands/ipc_table.h"
#include "commands/media_commands.h"
#include "commands/occurrence_commands.h"
#include "commands/photo_commands.h"
#include "commands/project_commands.h"
#include "commands/services_commands.h"
#include "commands/taxa_commands.h"
#include "commands/template_commands.h"
#include "commands/topic_commands.h"
#include "jobs/job.h"
#include "app/app_state.h"
#include "lib/worker_pool.h"

namespace tk {

namespace {

// Answers null once the request has been passed on. The answer does not tell whether the id
// matched a job or whether that job has already stopped.
CommandResult cmd_job_cancel(AppState& st, const Args& a) {
    TK_ASSIGN(uint64_t id, a.req_uint("id"));
    job_cancel(st, id);
    return null_answer();
}

// Argument keys are the handlers' business; the table holds what the
// dispatcher itself needs: the exact name, the mode and the handler.
constexpr CommandSpec kCommands[] = {
    {"job_cancel", CommandMode::sync, cmd_job_cancel},
    {"prefs_get", CommandMode::sync, cmd_prefs_get},
    {"prefs_set", CommandMode::sync, cmd_prefs_set},
    {"recent_projects", CommandMode::sync, cmd_recent_projects},
    {"recent_remove", CommandMode::sync, cmd_recent_remove},
    {"startup_project", CommandMode::sync, cmd_startup_project},
    {"project_create", CommandMode::sync, cmd_project_create},
    {"project_open", CommandMode::sync, cmd_project_open},
    {"project_close", CommandMode::sync, cmd_project_close},
    {"project_info", CommandMode::sync, cmd_project_info},
    {"project_settings_set", CommandMode::sync, cmd_project_settings_set},
    {"project_backup", CommandMode::sync, cmd_project_backup},
    {"dashboard_stats", CommandMode::sync, cmd_dashboard_stats},
    {"change_log", CommandMode::sync, cmd_change_log},
    {"taxa_list", CommandMode::sync, cmd_taxa_list},
    {"taxa_ids", CommandMode::sync, cmd_taxa_ids},
    {"global_search", CommandMode::sync, cmd_global_search},
    {"taxon_get", CommandMode::sync, cmd_taxon_get},
    {"taxon_create", CommandMode::sync, cmd_taxon_create},
    {"taxa_create_bulk", CommandMode::sync, cmd_taxa_create_bulk},
    {"taxon_update", CommandMode::sync, cmd_taxon_update},
    {"taxa_delete", CommandMode::sync, cmd_taxa_delete},
    {"taxa_restore", CommandMode::sync, cmd_taxa_restore},
    {"trash_list", CommandMode::sync, cmd_trash_list},
    {"trash_empty", CommandMode::sync, cmd_trash_empty},
    {"taxa_set_flag", CommandMode::sync, cmd_taxa_set_flag},
    {"taxa_set_parent", CommandMode::sync, cmd_taxa_set_parent},
    {"taxon_lookup", CommandMode::sync, cmd_taxon_lookup},
    {"families_list", CommandMode::sync, cmd_families_list},
    {"parse_name", CommandMode::sync, cmd_parse_name},
    {"topics_list", CommandMode::sync, cmd_topics_list},
    {"topic_save", CommandMode::sync, cmd_topic_save},
    {"topic_delete", CommandMode::sync, cmd_topic_delete},
    {"topics_reorder", CommandMode::sync, cmd_topics_reorder},
    {"content_save", CommandMode::sync, cmd_content_save},
    {"content_history", CommandMode::sync, cmd_content_history},
    {"content_restore", CommandMode::sync, cmd_content_restore},
    {"content_restore_spread", CommandMode::sync, cmd_content_restore_spread},
    {"content_find", CommandMode::sync, cmd_content_find},
    {"content_replace", CommandMode::sync, cmd_content_replace},
    {"content_clean_all", CommandMode::sync, cmd_content_clean_all},
    {"html_clean", CommandMode::sync, cmd_html_clean},
    {"alt_name_save", CommandMode::sync, cmd_alt_name_save},
    {"alt_name_delete", CommandMode::sync, cmd_alt_name_delete},
    {"subsets_list", CommandMode::sync, cmd_subsets_list},
    {"subset_save", CommandMode::sync, cmd_subset_save},
    {"subset_delete", CommandMode::sync, cmd_subset_delete},
    {"subset_members", CommandMode::sync, cmd_subset_members},
    {"reference_save", CommandMode::sync, cmd_reference_save},
    {"reference_unlink", CommandMode::sync, cmd_reference_unlink},
    {"glossary_sets", CommandMode::sync, cmd_glossary_sets},
    {"glossary_set_save", CommandMode::sync, cmd_glossary_set_save},
    {"glossary_set_delete", CommandMode::sync, cmd_glossary_set_delete},
    {"glossary_terms", CommandMode::sync, cmd_glossary_terms},
    {"glossary_term_save", CommandMode::sync, cmd_glossary_term_save},
    {"glossary_term_delete", CommandMode::sync, cmd_glossary_term_delete},
    {"glossary_import", CommandMode::sync, cmd_glossary_import},
    {"report_adhoc", CommandMode::sync, cmd_report_adhoc},
    {"report_quality", CommandMode::sync, cmd_report_quality},
    {"media_list", CommandMode::sync, cmd_media_list},
    {"media_get", CommandMode::sync, cmd_media_get},
    {"media_import", CommandMode::job, cmd_media_import},
    {"media_update", CommandMode::sync, cmd_media_update},
    {"media_delete", CommandMode::sync, cmd_media_delete},
    {"media_update_bulk", CommandMode::sync, cmd_media_update_bulk},
    {"media_set_category", CommandMode::sync, cmd_media_set_category},
    {"media_categories", CommandMode::sync, cmd_media_categories},
    {"media_category_save", CommandMode::sync, cmd_media_category_save},
    {"media_category_delete", CommandMode::sync, cmd_media_category_delete},
    {"media_links", CommandMode::sync, cmd_media_links},
    {"media_link", CommandMode::sync, cmd_media_link},
    {"media_unlink", CommandMode::sync, cmd_media_unlink},
    {"media_link_update", CommandMode::sync, cmd_media_link_update},
    {"media_links_reorder", CommandMode::sync, cmd_media_links_reorder},
    {"media_usage_report", CommandMode::sync, cmd_media_usage_report},
    {"media_missing", CommandMode::sync, cmd_media_missing},
    {"media_auto_link", CommandMode::sync, cmd_media_auto_link},
    {"media_regen_thumbs", CommandMode::job, cmd_media_regen_thumbs},
    {"media_abs_path", CommandMode::sync, cmd_media_abs_path},
    {"media_warm", CommandMode::sync, cmd_media_warm},
    {"media_set_thumb", CommandMode::sync, cmd_media_set_thumb},
    {"media_taxon_folders", CommandMode::sync, cmd_media_taxon_folders},
    {"names_check", CommandMode::job, cmd_names_check},
    {"names_check_text", CommandMode::job, cmd_names_check_text},
    {"names_apply", CommandMode::sync, cmd_names_apply},
    {"names_add_new", CommandMode::sync, cmd_names_add_new},
    {"fetch_vernacular", CommandMode::async, cmd_fetch_vernacular},
    {"wiki_summary", CommandMode::async, cmd_wiki_summary},
    {"commons_search", CommandMode::async, cmd_commons_search},
    {"commons_import", CommandMode::async, cmd_commons_import},
    {"remote_photos", CommandMode::async, cmd_remote_photos},
    {"remote_photos_import", CommandMode::job, cmd_remote_photos_import},
    {"remote_fetch", CommandMode::job, cmd_remote_fetch},
    {"classify_fill", CommandMode::job, cmd_classify_fill},
    {"status_check", CommandMode::job, cmd_status_check},
    {"status_data_info", CommandMode::sync, cmd_status_data_info},
    {"status_data_update", CommandMode::async, cmd_status_data_update},
    {"ws_cache_clear", CommandMode::sync, cmd_ws_cache_clear},
    {"occurrence_save", CommandMode::sync, cmd_occurrence_save},
    {"occurrence_delete", CommandMode::sync, cmd_occurrence_delete},
    {"occurrence_delete_many", CommandMode::sync, cmd_occurrence_delete_many},
    {"occurrence_points", CommandMode::sync, cmd_occurrence_points},
    {"occurrence_quality", CommandMode::job, cmd_occurrence_quality},
    {"occurrence_qc_page", CommandMode::sync, cmd_occurrence_qc_page},
    {"occurrence_qc_marine", CommandMode::sync, cmd_occurrence_qc_marine},
    {"occ_import_preview", CommandMode::sync, cmd_occ_import_preview},
    {"occ_import_run", CommandMode::job, cmd_occ_import_run},
    {"geo_countries", CommandMode::sync, cmd_geo_countries},
    {"geo_country_drawing", CommandMode::sync, cmd_geo_country_drawing},
    {"map_tile_urls", CommandMode::sync, cmd_map_tile_urls},
    {"geo_regions", CommandMode::async, cmd_geo_regions},
    {"distribution_map", CommandMode::job, cmd_distribution_map},
    {"gbif_map", CommandMode::job, cmd_gbif_map},
    {"import_preview", CommandMode::sync, cmd_import_preview},
    {"import_run", CommandMode::job, cmd_import_run},
    {"import_dwca", CommandMode::job, cmd_import_dwca},
    {"import_xml", CommandMode::job, cmd_import_xml},
    {"export_run", CommandMode::job, cmd_export_run},
    {"export_warm", CommandMode::sync, cmd_export_warm},
    {"preview_sheet", CommandMode::async, cmd_preview_sheet},
    {"preview_cancel", CommandMode::sync, cmd_preview_cancel},
    {"templates_list", CommandMode::sync, cmd_templates_list},
    {"template_export", CommandMode::sync, cmd_template_export},
    {"template_import", CommandMode::sync, cmd_template_import},
    {"template_duplicate", CommandMode::sync, cmd_template_duplicate},
    {"template_delete", CommandMode::sync, cmd_template_delete},
    {"ai_key_status", CommandMode::sync, cmd_ai_key_status},
    {"ai_key_set", CommandMode::sync, cmd_ai_key_set},
    {"ai_key_delete", CommandMode::sync, cmd_ai_key_delete},
    {"ai_models", CommandMode::async, cmd_ai_models},
    {"ai_tools_list", CommandMode::sync, cmd_ai_tools_list},
    {"ai_step", CommandMode::async, cmd_ai_step},
    {"ai_tool", CommandMode::async, cmd_ai_tool},
    {"ai_cancel", CommandMode::sync, cmd_ai_cancel},
    {"mcp_info", CommandMode::sync, cmd_mcp_info},
};

// These are the lengths of the shortest and longest names in the table, such as "ai_step" with 7
// bytes and "occurrence_delete_many" with 22. Both the array size and the lookup's range check
// depend on them, so a name outside the range needs a new bound here.
constexpr size_t kMinNameLength = 7;
constexpr size_t kMaxNameLength = 22;

// Names bucketed by byte length: a call compares only against names of its
// own length, and anything outside 7..22 bytes is declined without a look.
const std::array<std::vector<const CommandSpec*>, kMaxNameLength + 1>& buckets() {
    // Built on the first lookup and kept for the life of the program. Initialisation of a local
    // static is thread-safe, so first calls arriving together from several threads still build it
    // once.
    static const auto b = [] {
        std::array<std::vector<const CommandSpec*>, kMaxNameLength + 1> out;
        // The length is used as an index without a check, which the static_assert below makes
        // possible. The stored pointers stay valid because the table has static storage. Rows keep
        // their table order inside a bucket.
        for (const auto& c : kCommands) out[c.name.size()].push_back(&c);
        return out;
    }();
    return b;
}

// Runs at compile time over the table. Without it, a name of 23 bytes would index past the end of
// the bucket array, and one of 6 bytes would be stored but refused by ipc_command_find. It checks
// lengths, not uniqueness: of two rows with the same name, the lookup returns the earlier one.
constexpr bool names_fit_buckets() {
    for (const auto& c : kCommands)
        if (c.name.size() < kMinNameLength || c.name.size() > kMaxNameLength) return false;
    return true;
}
static_assert(names_fit_buckets(), "every command name must be 7 to 22 bytes long: the buckets hold no other length");

// Shared by the direct and the pooled path. Each outcome fills the same answer: ok stays false
// unless the handler returned a value, and body then holds an error text instead of JSON.
void run_and_answer(AppState& st, const CommandSpec& spec, IpcInvocation& inv) {
    IpcAnswer answer;
    auto args = Args::parse(inv.command, inv.args_json);
    // Arguments that do not parse end the call here, with the parser's message as the answer and
    // without running the handler.
    if (!args) {
        answer.body = args.error().text();
    } else {
        CommandResult r;
        // A handler may run on a pool thread with nobody above it to catch, and the front end
        // still waits for an answer. Whatever the handler throws therefore becomes a failure
        // result that names the command.
        try {
            r = spec.handler(st, *args);
        } catch (...) {
            r = fail(command_exception_error(std::current_exception(), spec.name));
        }
        if (r) {
            answer.ok = true;
            answer.body = json_dump(*r);
        } else {
            answer.body = r.error().text();
        }
    }
    // An empty callback is allowed: the command still runs and its answer is dropped.
    if (inv.respond) inv.respond(std::move(answer));
}

}  // namespace

// Rethrows the stored exception, since its type can be examined only in a catch clause. The text
// is not empty in either branch: a blank what() and a type not derived from std::exception each
// get a fixed wording.
std::string exception_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        std::string what = ex.what();
        return what.empty() ? "pengecualian tanpa pesan" : what;
    } catch (...) {
        return "pengecualian tak dikenal";
    }
}

// Picks the message in order of precedence: running out of memory first, then a general text when
// no command name is given, then a text with the name. A note is joined on with a semicolon, so
// command "taxa_list" with note "x" gives "Galat internal pada perintah taxa_list; x". The
// exception's own text is attached as the cause, apart from this message.
Error command_exception_error(std::exception_ptr e, std::string_view command, std::string_view note) {
    bool out_of_memory = false;
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    } catch (...) {
    }
    std::string message = out_of_memory ? std::string("Memori tidak cukup untuk menyelesaikan perintah ini")
                          : command.empty() ? std::string("Perintah berhenti karena galat internal")
                                            : fmt::format("Galat internal pada perintah {}", command);
    if (!note.empty()) message += fmt::format("; {}", note);
    return Error(std::move(message)).caused_by(exception_text(e));
}

// Brings the open project back to a state without a pending transaction. An empty result means
// there was nothing to undo; otherwise the text tells which of three outcomes occurred: rolled
// back, reopened, or closed. It takes no lock for st.project, so the caller must already have sole
// use of it.
std::string project_slot_recover(AppState& st) {
    if (!st.project) return {};
    db::Connection& conn = st.project->connection;
    if (!conn.in_transaction()) return {};
    // Success of the statement is not enough by itself: the connection must also report that no
    // transaction is open, or the reopening below is tried.
    if (conn.exec("ROLLBACK") && !conn.in_transaction()) return "perubahan yang belum selesai dibatalkan";
    // Closing the connection undoes what it left open; a fresh one of the
    // same folder takes its place.
    const std::filesystem::path folder = st.project->path;
    // The old project goes first, so that its open transaction is gone before the same folder is
    // opened again. This is why the folder was copied above, and why conn must not be used from
    // here on: it refers into the destroyed project.
    st.project.reset();
    if (auto fresh = project_folder_open(folder)) {
        st.project = std::move(*fresh);
        return "perubahan yang belum selesai dibatalkan dan proyek dibuka ulang";
    }
    // Reached when reopening failed and the slot is empty. The separately kept folder must be
    // cleared too, or project_root_get would go on returning the folder of a closed project. The
    // lock is exclusive because readers may hold it shared on other threads.
    std::unique_lock root(st.project_root_mutex);
    st.project_root.reset();
    return "proyek ditutup; buka lagi dari daftar proyek";
}

// Reads the folder without touching st.project. The result is a copy made under the shared lock,
// so it remains usable if the project is closed right afterwards.
Result<std::filesystem::path> project_root_get(AppState& st) {
    std::shared_lock lock(st.project_root_mutex);
    if (!st.project_root) return fail(kNoProjectOpen);
    return *st.project_root;
}

const CommandSpec* ipc_command_find(std::string_view name) {
    // Must come before the bucket is indexed, because the name is whatever the front end sent and
    // a longer one would reach past the array.
    if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
    // Looking up "taxa_ids" reads bucket 8 and compares it with the few names of that length, such
    // as "gbif_map" and "mcp_info".
    for (const CommandSpec* c : buckets()[name.size()])
        if (c->name == name) return c;
    return nullptr;
}

std::span<const CommandSpec> ipc_commands() { return kCommands; }

// A true result promises an answer, not that it has been given: an async command may still be
// waiting in the pool when this returns. For an unknown name the callback is left uncalled, so the
// caller can answer.
bool ipc_dispatch(AppState& st, IpcInvocation inv) {
    const CommandSpec* spec = ipc_command_find(inv.command);
    if (!spec) return false;
    if (spec->mode == CommandMode::async) {
        // The task owns the invocation, since this call returns before it runs. The state is held
        // by reference and must outlive every task submitted; spec points into the static table.
        async_pool().submit([&st, spec, inv = std::move(inv)]() mutable { run_and_answer(st, *spec, inv); });
        return true;
    }
    // Job commands run here too: their handler only starts the job thread.
    run_and_answer(st, *spec, inv);
    return true;
}

std::string ipc_not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

void ipc_invoke(AppState& st, IpcInvocation inv) {
    // Both are copied before the invocation is moved away, because an unknown name is answered
    // after the move. The two paths exclude each other, so the callback is not called twice.
    auto respond = inv.respond;
    std::string command = inv.command;
    if (!ipc_dispatch(st, std::move(inv)) && respond) respond(IpcAnswer{false, ipc_not_found_text(command)});
}

}  // namespace tk
