/*
 * Turns decoded arguments into calls on the site template functions and answers with JSON or null.
 * The template handlers use neither the project nor shared state. The preview and its cancel meet
 * in one slot of the app state, st.preview_cancel, guarded by st.preview_mutex, which holds the
 * stop flag of the newest preview.
 */
#include "commands/template_commands.h"

#include "export/site/page_preview.h"
#include "export/site/template_package.h"
#include "lib/user_file.h"

namespace tk {

CommandResult cmd_templates_list(AppState&, const Args&) {
    OrderedJson out = OrderedJson::array();
    for (const auto& t : templates_list()) out.push_back(template_info_to_json(t));
    return out;
}

CommandResult cmd_template_export(AppState&, const Args& a) {
    TK_ASSIGN(std::string id, a.req_string("id"));
    TK_ASSIGN(std::string dest, a.req_string("dest"));
    TK_TRY(path_text_check(dest));
    TK_TRY(template_export(id, dest));
    return null_answer();
}

CommandResult cmd_template_import(AppState&, const Args& a) {
    TK_ASSIGN(std::string path, a.req_string("path"));
    TK_ASSIGN(bool overwrite, a.req_bool("overwrite"));
    TK_TRY(path_text_check(path));
    TK_ASSIGN(TemplateInfo info, template_package_install(path, overwrite));
    return template_info_to_json(info);
}

CommandResult cmd_template_duplicate(AppState&, const Args& a) {
    TK_ASSIGN(std::string id, a.req_string("id"));
    TK_ASSIGN(std::string name, a.req_string("name"));
    TK_ASSIGN(TemplateInfo info, template_duplicate(id, name));
    return template_info_to_json(info);
}

CommandResult cmd_template_delete(AppState&, const Args& a) {
    TK_ASSIGN(std::string id, a.req_string("id"));
    TK_TRY(template_delete(id));
    return null_answer();
}

// Runs beside the window's other commands: the project is held only while
// the page is made ready, and a page that renders long is ended by the
// next preview or a cancel rather than waited for.
CommandResult cmd_preview_sheet(AppState& st, const Args& a) {
    TK_ASSIGN(int64_t taxon_id, a.req_int("taxonId"));
    TK_ASSIGN(std::string template_id, a.req_string("template"));
    // Each preview owns its flag and installs it before the project is taken, so a cancel that
    // comes while the page is being prepared is still seen by page_preview_finish.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(st.preview_mutex);
        if (st.preview_cancel) st.preview_cancel->store(true);
        st.preview_cancel = cancel;
    }
    // The lambda catches the early returns of TK_ASSIGN, so a failed preparation still reaches the
    // slot's cleanup below; the error leaves the handler only at TK_TRY.
    Result<std::string> html = [&]() -> Result<std::string> {
        TK_ASSIGN(PreviewPage page,
                  with_project(st, [&](OpenProject& p) { return page_preview_prepare(p, taxon_id, template_id); }));
        if (st.preview_hold) st.preview_hold();
        return page_preview_finish(page, cancel);
    }();
    {
        std::lock_guard lock(st.preview_mutex);
        // If preview B replaced A, A finds B's flag here and must leave it, or a cancel could no
        // longer reach B.
        if (st.preview_cancel == cancel) st.preview_cancel.reset();
    }
    TK_TRY(html);
    return OrderedJson(std::move(*html));
}

// Only raises the flag, without waiting; the preview empties the slot itself. With no preview
// running it still answers null.
CommandResult cmd_preview_cancel(AppState& st, const Args&) {
    std::lock_guard lock(st.preview_mutex);
    if (st.preview_cancel) st.preview_cancel->store(true);
    return null_answer();
}

}  // namespace tk
