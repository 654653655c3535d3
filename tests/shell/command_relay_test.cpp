/*
 * Follows a posted message through `CommandRelay`: it is decoded, run by the core's handler on
 * another thread or by the shell's handler on the main loop, and answered through the responder
 * given to `submit`. `MainLoop` plays the window's loop on the test's thread, and `Answers` posts
 * each result back to it, so nothing is recorded until the test runs the loop. The tests hold one
 * command open, mix refused, unknown and shell messages, and finally use the real dispatcher.
 */
#include "shell/command_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "lib/json.h"

using namespace tk;

namespace {

const std::string kKey = "a1b2c3d4e5f6g7h8i9j0";

// `args` goes in as a string holding JSON, not as a nested object, since the decoder accepts only
// text there.
std::string posted(const std::string& command, const std::string& args = "{}") {
    return json_dump(Json{{"key", kKey}, {"command", command}, {"args", args}});
}

// Stands in for the window's main loop: tasks posted to it wait until the
// test runs them, on the test's own thread, as GTK runs its idle sources.
class MainLoop {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wake_.notify_all();
    }
    // Runs every task queued so far; answers how many ran.
    size_t run_pending() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(mutex_);
            // The queue is taken out under the lock but run without it, so a task may post another
            // one without deadlock. Such a task lands in the emptied queue and waits for the next
            // call, and is not part of the returned count.
            now.swap(tasks_);
        }
        for (auto& t : now) t();
        return now.size();
    }
    // Runs tasks as they come until `done` holds (a generous bound only
    // keeps a broken build from hanging).
    bool run_until(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // `done` is asked between batches and without the lock held, so it may take locks of its
        // own.
        while (!done()) {
            {
                std::unique_lock lock(mutex_);
                // Sleeps only when nothing is queued. A false result means the time ran out with
                // the queue still empty, and the caller's assertion then fails.
                if (tasks_.empty() && !wake_.wait_until(lock, give_up, [&] { return !tasks_.empty(); })) return false;
            }
            run_pending();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

// Collects answers; the real responder hands them to the main loop.
struct Answers {
    std::mutex mutex;
    std::vector<std::pair<std::string, IpcAnswer>> got;
    CommandRelay::Respond for_call(std::string name, MainLoop& loop) {
        // The responder keeps `this` and a reference to the loop, so both must outlive the relay
        // that may call it. The tests declare them before the relay, which is therefore destroyed
        // first.
        return [this, name, &loop](IpcAnswer a) {
            // The responder can be called from the command thread; posting moves the recording
            // onto the thread that runs the loop.
            loop.post([this, name, a = std::move(a)] {
                std::lock_guard lock(mutex);
                got.emplace_back(name, a);
            });
        };
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return got.size();
    }
};

TEST(CommandRelay, ALongCommandLeavesTheMainLoopAnswering) {
    MainLoop loop;
    Answers answers;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> ran_on;
    std::vector<std::string> order;
    std::mutex order_mutex;
    // The arguments are the key, the handler for core commands, the handler for shell commands,
    // and the function that puts a task on the main loop.
    CommandRelay relay(
        kKey,
        [&](IpcInvocation inv) {
            {
                std::lock_guard lock(order_mutex);
                order.push_back(inv.command + " mulai");
            }
            // Reports its thread and then blocks until the test releases it, which makes the long
            // command last exactly as long as the test needs, without sleeping.
            if (inv.command == "cari_lama") {
                ran_on.set_value(std::this_thread::get_id());
                released.wait();
            }
            {
                std::lock_guard lock(order_mutex);
                order.push_back(inv.command + " selesai");
            }
            inv.respond({true, "\"" + inv.command + "\""});
            return true;
        },
        [](const BridgeRequest&, CommandRelay::Respond) {}, [&](std::function<void()> t) { loop.post(std::move(t)); });

    relay.submit(posted("cari_lama", R"({"text":"x"})"), answers.for_call("cari_lama", loop));
    relay.submit(posted("taxa_list"), answers.for_call("taxa_list", loop));
    // The command is running off this thread and is held there...
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
    // ...while the loop goes on serving what reaches it: a redraw, a menu.
    bool redrawn = false;
    loop.post([&] { redrawn = true; });
    // Exactly one task means the redraw alone was queued: neither command has posted an answer.
    EXPECT_EQ(loop.run_pending(), 1u);
    EXPECT_TRUE(redrawn);
    EXPECT_EQ(answers.size(), 0u) << "nothing is answered before the command ends";

    release.set_value();
    ASSERT_TRUE(loop.run_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.got[0].first, "cari_lama");
    EXPECT_EQ(answers.got[0].second.body, "\"cari_lama\"");
    EXPECT_EQ(answers.got[1].first, "taxa_list");
    // One after another in the order posted, never side by side.
    EXPECT_EQ(order, (std::vector<std::string>{"cari_lama mulai", "cari_lama selesai", "taxa_list mulai",
                                               "taxa_list selesai"}));
}

TEST(CommandRelay, BadMessagesAreRefusedAndShellCommandsGoBackToTheMainLoop) {
    MainLoop loop;
    Answers answers;
    std::vector<std::string> invoked;
    std::thread::id shell_thread;
    std::string shell_seen;
    CommandRelay relay(
        kKey,
        [&](IpcInvocation inv) {
            invoked.push_back(inv.command);
            // False tells the relay that the core has no such command, and the relay itself then
            // answers `not found`.
            return false;  // no command of the core
        },
        [&](const BridgeRequest& r, CommandRelay::Respond respond) {
            shell_thread = std::this_thread::get_id();
            shell_seen = r.command;
            respond({true, "null"});
        },
        [&](std::function<void()> t) { loop.post(std::move(t)); });

    relay.submit(json_dump(Json{{"key", "salah"}, {"command", "taxa_list"}}), answers.for_call("kunci", loop));
    relay.submit("bukan json", answers.for_call("rusak", loop));
    relay.submit(posted("perintah_asing"), answers.for_call("asing", loop));
    relay.submit(posted("shell_dialog_open"), answers.for_call("dialog", loop));
    ASSERT_TRUE(loop.run_until([&] { return answers.size() == 4; }));

    // The answers are read by position, so this also requires them to arrive in the order
    // submitted, although refusals, core commands and shell commands take different routes.
    EXPECT_EQ(answers.got[0].second.body, "Permintaan IPC ditolak: kunci tidak sah");
    EXPECT_EQ(answers.got[1].second.body, "Permintaan IPC tidak sah");
    EXPECT_EQ(answers.got[2].second.body, "Command perintah_asing not found");
    EXPECT_TRUE(answers.got[3].second.ok);
    // `shell_dialog_open` is missing from this list as well: it goes to the shell's handler
    // without being offered to the core first.
    EXPECT_EQ(invoked, (std::vector<std::string>{"perintah_asing"})) << "a refused message reaches no handler";
    EXPECT_EQ(shell_seen, "shell_dialog_open");
    EXPECT_EQ(shell_thread, std::this_thread::get_id()) << "dialogs are opened on the main loop";
}

TEST(CommandRelay, TheRealDispatcherAnswersFromTheCommandThread) {
    MainLoop loop;
    Answers answers;
    // Declared before the relay because the handler refers to it from the command thread. It has
    // no project open, which is why `taxa_list` is answered with an error below.
    AppState st;
    CommandRelay relay(
        kKey, [&](IpcInvocation inv) { return ipc_dispatch(st, std::move(inv)); },
        [](const BridgeRequest&, CommandRelay::Respond) {}, [&](std::function<void()> t) { loop.post(std::move(t)); });
    relay.submit(posted("taxa_list", R"({"q":{}})"), answers.for_call("taxa_list", loop));
    // Valid JSON, but an array where the arguments should be an object; the dispatcher must answer
    // with a failure and not leave the call open.
    relay.submit(posted("prefs_get", "[1]"), answers.for_call("prefs_get", loop));
    ASSERT_TRUE(loop.run_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.got[0].second.body, "Belum ada proyek yang dibuka");
    EXPECT_FALSE(answers.got[1].second.ok);
}

}  // namespace
