// What every IPC command handler shares: one signature, the project lock and
// the texts for an absent project or a broken lock.
//
// A handler decodes all of its arguments first, then takes the project (so a
// malformed call never waits for the lock), does its work through feature
// code and answers JSON; a handler without a result answers null.
//
//   CommandResult cmd_topic_delete(AppState& st, const Args& a) {
//       TK_ASSIGN(int64_t id, a.req_int("id"));
//       return with_project(st, [&](OpenProject& p) -> CommandResult {
//           TK_TRY(topic_delete(p.connection, id));
//           return null_answer();
//       });
//   }
//
// A job command decodes its arguments the same way and then answers
// `job_start(st, label, body)` (jobs/job.h) with the decoded values captured
// by the body; an asynchronous one reads `project_root_get(st)` and opens its
// own connection instead of taking the project.
#pragma once

#include <exception>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "commands/args.h"
#include "app/app_state.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

using CommandResult = Result<OrderedJson>;
using CommandHandler = CommandResult (*)(AppState& st, const Args& a);

// The answer of a handler that has no result.
inline OrderedJson null_answer() { return OrderedJson(nullptr); }

// Text of an exception that escaped a handler; never empty.
std::string exception_text(std::exception_ptr e);
// The failure a user reads for an exception that escaped a command: running
// out of memory says so, anything else is an internal error (naming the
// command when given), followed by `note` when not empty, with the
// exception's own text as the cause.
Error command_exception_error(std::exception_ptr e, std::string_view command = {}, std::string_view note = {});

// Brings the open project's connection back to a known state after a holder
// of the project lock failed with an exception: an open transaction is
// rolled back (statements were already reset as the stack unwound); a
// connection that cannot be brought back is replaced by a fresh one of the
// same folder, and when even that fails the slot is emptied, so the next
// command reads "Belum ada proyek yang dibuka" and the user can open the
// project again. The caller holds the project lock. Answers what became of
// the unfinished work, for the user ("" when nothing was left open).
std::string project_slot_recover(AppState& st);

// Runs `fn(OpenProject&)` under the project lock for its whole run. Answers
// "Belum ada proyek yang dibuka" for an empty slot. An exception escaping
// `fn` (out of memory included) fails this one command only: the slot is
// recovered before the lock is released, so later commands find it usable.
template <class F>
auto with_project(AppState& st, F&& fn) -> std::invoke_result_t<F, OpenProject&> {
    std::unique_lock lock(st.project_mutex);
    if (!st.project) return fail(kNoProjectOpen);
    try {
        return std::forward<F>(fn)(*st.project);
    } catch (...) {
        auto thrown = std::current_exception();
        const std::string note = project_slot_recover(st);
        return fail(command_exception_error(thrown, {}, note));
    }
}

// with_project for commands that change the project: everything `fn` writes
// is one transaction, committed when it answers and rolled back when it
// fails, so the answer always says what happened to the whole edit. Commands
// whose work also touches files (or that take a backup first) manage their
// own transactions instead.
template <class F>
auto with_project_write(AppState& st, F&& fn) -> std::invoke_result_t<F, OpenProject&> {
    return with_project(st, [&](OpenProject& p) -> std::invoke_result_t<F, OpenProject&> {
        auto tx = db::Tx::begin(p.connection);
        if (!tx) return fail(std::move(tx).error());
        auto r = std::forward<F>(fn)(p);
        if (!r) {
            tx->rollback();
            return r;
        }
        if (auto c = tx->commit(); !c) return fail(std::move(c).error());
        return r;
    });
}

// The open project's folder, for job starts and asynchronous commands, which
// never wait for the project lock.
Result<std::filesystem::path> project_root_get(AppState& st);

}  // namespace tk
