#include "commands/ai_commands.h"

#include <algorithm>

#include "ai/providers/keys.h"
#include "ai/providers/messages.h"
#include "ai/providers/models.h"
#include "ai/providers/step.h"
#include "ai/tools/tools.h"
#include "db/project_folder.h"
#include "db/settings.h"
#include "jobs/job.h"
#include "lib/prefs.h"
#include "services/http_cancel.h"

namespace tk {

namespace {

// The AI stop list loses exactly the flags of these jobs (the same shared
// flag, not an equal value); flags of other calls stay in their order.
void ai_cancels_forget(AppState& st, const std::vector<JobCtx>& jobs) {
    std::lock_guard lock(st.ai_cancels_mutex);
    std::erase_if(st.ai_cancels, [&](const std::shared_ptr<std::atomic<bool>>& flag) {
        return std::any_of(jobs.begin(), jobs.end(), [&](const JobCtx& j) { return j.cancel == flag; });
    });
}

// The stop flag of one provider request or tool call, in the AI stop list
// for as long as it runs, so that stopping the assistant ends its transfers
// too.
class AiRequestStop {
public:
    explicit AiRequestStop(AppState& st) : st_(st), flag_(std::make_shared<std::atomic<bool>>(false)) {
        std::lock_guard lock(st_.ai_cancels_mutex);
        st_.ai_cancels.push_back(flag_);
    }
    ~AiRequestStop() {
        std::lock_guard lock(st_.ai_cancels_mutex);
        std::erase(st_.ai_cancels, flag_);
    }
    AiRequestStop(const AiRequestStop&) = delete;
    AiRequestStop& operator=(const AiRequestStop&) = delete;
    const std::atomic<bool>* flag() const { return flag_.get(); }
    const std::shared_ptr<std::atomic<bool>>& shared_flag() const { return flag_; }

private:
    AppState& st_;
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace

CommandResult cmd_ai_tools_list(AppState&, const Args&) {
    return json_array_of(ai_tool_catalogue(), tool_def_to_json);
}

CommandResult cmd_ai_tool(AppState& st, const Args& a) {
    TK_ASSIGN(std::string name, a.req_string("name"));
    TK_ASSIGN(Json input, a.req<Json>("input"));
    TK_ASSIGN(std::filesystem::path root, project_root_get(st));
    // A connection of its own: the shared one stays free for the interface
    // while a long tool runs.
    TK_ASSIGN(OpenProject project, project_folder_open(root));

    Result<std::string> outcome = fail("");
    std::vector<JobCtx> started;
    {
        // Tools that ask the services themselves, outside any job, stop
        // with the assistant too.
        AiRequestStop stop(st);
        HttpCancelScope requests(stop.shared_flag());
        ToolJobScope scope([&st](std::string_view label) { return job_ctx_for_ai_tool(st, label); });
        try {
            outcome = ai_tool_execute(project, name, input);
        } catch (...) {
            outcome = fail(Error("Galat internal pada tool " + name).caused_by(exception_text(std::current_exception())));
        }
        started = scope.take_started();
    }
    for (JobCtx& job : started) {
        if (outcome) job_finish(job, OrderedJson{{"asisten", true}});
        else job_finish(job, fail(outcome.error()));
    }
    if (!started.empty()) ai_cancels_forget(st, started);
    return tool_result_to_json(tool_result_of(name, outcome));
}

CommandResult cmd_ai_step(AppState& st, const Args& a) {
    TK_ASSIGN(std::vector<Msg> messages, a.req<std::vector<Msg>>("messages"));
    TK_ASSIGN(std::string title,
              with_project(st, [](OpenProject& p) -> Result<std::string> { return project_title_get(p); }));
    const Prefs prefs = prefs_load();
    AiRequestStop stop(st);
    TK_ASSIGN(AiStepReply reply, ai_step_task(prefs.aiProvider, ai_step_model(prefs), title, messages, stop.flag()));
    return step_reply_to_json(reply);
}

CommandResult cmd_ai_cancel(AppState& st, const Args&) {
    std::lock_guard lock(st.ai_cancels_mutex);
    for (const auto& flag : st.ai_cancels) flag->store(true, std::memory_order_release);
    return null_answer();
}

CommandResult cmd_ai_models(AppState&, const Args& a) {
    TK_ASSIGN(std::string provider, a.req_string("provider"));
    TK_ASSIGN(std::vector<AiModel> models, provider_models_fetch(provider));
    return json_array_of(models, ai_model_to_json);
}

CommandResult cmd_ai_key_status(AppState&, const Args&) { return ai_key_status(); }

CommandResult cmd_ai_key_set(AppState&, const Args& a) {
    TK_ASSIGN(std::string provider, a.req_string("provider"));
    TK_ASSIGN(std::string key, a.req_string("key"));
    TK_TRY(ai_key_set(provider, key));
    return null_answer();
}

CommandResult cmd_ai_key_delete(AppState&, const Args& a) {
    TK_ASSIGN(std::string provider, a.req_string("provider"));
    TK_TRY(ai_key_delete(provider));
    return null_answer();
}

}  // namespace tk
