// The assistant's step, model list, cancel and key commands through the real
// dispatcher in a tk-ipc process, with the provider faked on 127.0.0.1. The
// commands that read keys from the real Secret Service are in
// tests/ai/providers/keyring_test.cpp; here only the local provider (no key) and a
// keyring that cannot be reached are used.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib/json.h"
#include "lib/prefs.h"
#include "services/http_client.h"
#include "support/build_paths.h"
#include "support/fake_web.h"
#include "support/ipc_project.h"
#include "support/process.h"

namespace tk {
namespace {

// The tests steer the child process from outside: the environment variable routes service calls to
// the fake, and the saved preferences choose provider, model and address. Preferences therefore
// have to be saved before the command that should see them is run.
class AiStepCommands : public testing::IpcProjectTest {
protected:
    void SetUp() override { setenv(kServicesBaseEnv, web.base().c_str(), 1); }
    // The variable belongs to the whole test process, so it is removed before another test could
    // inherit the address of a fake that is gone.
    void TearDown() override { unsetenv(kServicesBaseEnv); }
    void use_local(const std::string& model) {
        Prefs p = prefs_load();
        p.aiProvider = "local";
        p.aiModelLocal = model;
        // The address has neither scheme nor path. The step must still arrive at
        // /v1/chat/completions, so the command has to complete it.
        p.aiLocalUrl = fmt::format("127.0.0.1:{}", web.port());
        ASSERT_TRUE(prefs_save(p));
    }
    // A child whose session bus does not exist: no keyring at all.
    std::vector<std::string> run_without_keyring(const std::string& input) {
        // The bus address names a socket that does not exist, and the empty DISPLAY leaves no
        // desktop session to find a bus through. The home folders stay those of the test, so the
        // user's own data is not touched.
        auto r = testing::run_process(tk::testing::ipc_exe(), {}, input,
                                      {{"HOME", home.home().string()},
                                       {"XDG_DATA_HOME", home.data_home().string()},
                                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tanakora-test-bus"},
                                       {"DISPLAY", ""}});
        return testing::split_lines(r.out);
    }
    testing::FakeWeb web;
};

TEST_F(AiStepCommands, StepSendsTheConversationWithTheProjectPrompt) {
    create_project(false);
    // The spaces around the model name are deliberate: both the reply and the request body must
    // carry "qwen2.5" without them.
    use_local(" qwen2.5 ");
    web.json("/v1/chat/completions", R"({"choices":[{"message":{"content":"Halo!","tool_calls":[
        {"id":"c1","function":{"name":"info_proyek","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})");
    // One command per line: the message list is written over three here.
    std::string line = R"(ai_step {"messages": [{"role":"user","text":"hai","display":"hai","done":true},
        {"role":"assistant","text":"","calls":[{"id":"a","name":"info_proyek","input":{}}],"raw":null,"provider":"gemini"},
        {"role":"tool","results":[{"id":"a","name":"info_proyek","output":"{}","isError":false}]}]})";
    std::erase(line, '\n');
    Json reply = call1(line);
    // The provider's finish reason "tool_calls" comes back under the assistant's own word for it,
    // "tool_use".
    EXPECT_EQ(reply["stop"], "tool_use");
    EXPECT_EQ(reply["model"], "qwen2.5");
    EXPECT_EQ(reply["message"]["provider"], "local");
    EXPECT_EQ(reply["message"]["text"], "Halo!");
    EXPECT_TRUE(reply["message"]["raw"].is_null());
    EXPECT_EQ(reply["message"]["calls"][0]["id"], "c1");

    auto reqs = web.requests();
    ASSERT_EQ(reqs.size(), 1u);
    Json body = json_parse(reqs[0].body).value();
    // The project prompt is not among the messages given to the command; it is put in front of
    // them as the first message.
    const std::string system = body["messages"][0]["content"];
    EXPECT_TRUE(system.starts_with("Anda adalah asisten di dalam aplikasi Tanakora, database biodiversitas dan "
                                   "halaman informasi spesies. Proyek yang terbuka: \"Uji\".\n\nData proyek"))
        << system;
    EXPECT_TRUE(system.ends_with("laporkan sesuai hasil tool, jangan menebak.")) << system;
    EXPECT_EQ(body["model"], "qwen2.5");
    // One system message plus the three given ones makes four. The tool result is therefore at
    // index 3, and its tool_call_id must repeat the id "a" of the call it answers.
    EXPECT_EQ(body["messages"].size(), 4u);
    EXPECT_EQ(body["messages"][3]["tool_call_id"], "a");
}

TEST_F(AiStepCommands, StepFailures) {
    // No project is open yet, and that is reported before the provider or model is looked at.
    auto none = run(R"(ai_step {"messages": []})" "\n");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], "err Belum ada proyek yang dibuka");

    create_project(false);
    // A role that is null and a list that is a string are both reported against the argument
    // `messages`, so the check reaches inside the list.
    auto bad = call(R"(ai_step {"messages": [{"role": null}]})" "\n" R"(ai_step {"messages": "x"})" "\n");
    ASSERT_EQ(bad.size(), 2u);
    for (const auto& line : bad) EXPECT_TRUE(line.starts_with("err invalid args `messages` for command `ai_step`")) << line;

    // A model name of spaces alone counts as no model chosen.
    use_local("   ");
    auto no_model = call(R"(ai_step {"messages": []})" "\n");
    ASSERT_EQ(no_model.size(), 1u);
    EXPECT_EQ(no_model[0], "err Pilih model Model lokal di Pengaturan → Asisten AI");

    Prefs p = prefs_load();
    // Provider names are matched with their case: the key status lists "gemini", yet "Gemini" is
    // unknown.
    p.aiProvider = "Gemini";
    p.aiModelAnthropic = "claude-x";
    ASSERT_TRUE(prefs_save(p));
    auto unknown = call(R"(ai_step {"messages": []})" "\n");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0], "err Penyedia AI tidak dikenal: Gemini");
    // All the failures above are found before a request is made.
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(AiStepCommands, LocalModelsAndTheServerHint) {
    use_local("m");
    // Each run below uses up one of these answers, so their order matters. Of the four entries in
    // the first, only the Qwen model may be listed: the embedding model, the object without an id
    // and the bare number are dropped.
    web.on_sequence("/v1/models", {{200, R"({"data":[{"id":"nomic-embed-text"},{"id":"Qwen2.5-14B-Instruct"},{"x":1},7]})"},
                                   {200, R"({"data":[]})"},
                                   {200, "bukan json"}});
    auto out = run("ai_models {\"provider\": \"local\"}\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], R"(ok [{"id":"Qwen2.5-14B-Instruct","name":"Qwen2.5-14B-Instruct"}])");
    const std::string empty =
        "err Server lokal aktif tetapi belum ada model — unduh/muat model di LM Studio atau `ollama pull <model>`";
    EXPECT_EQ(run("ai_models {\"provider\": \"local\"}\n"), std::vector<std::string>{empty});
    // A list that cannot be read is not an empty one.
    EXPECT_EQ(run("ai_models {\"provider\": \"local\"}\n"),
              std::vector<std::string>{"err Jawaban Model lokal tidak utuh atau rusak: isinya bukan JSON yang utuh"});

    int closed_port;
    {
        // This server exists to obtain a port number. It is destroyed at the closing brace, so the
        // later connection finds nothing listening there.
        testing::FakeWeb gone;
        closed_port = gone.port();
    }
    Prefs p = prefs_load();
    // Here the address comes with scheme, path and a trailing slash. The message below shows it
    // without that slash, and without a second /v1.
    p.aiLocalUrl = fmt::format("http://127.0.0.1:{}/v1/", closed_port);
    ASSERT_TRUE(prefs_save(p));
    auto down = run("ai_models {\"provider\": \"local\"}\n");
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0], fmt::format("err Server model lokal tidak aktif di http://127.0.0.1:{}/v1. Buka LM Studio → "
                                   "tab Developer → Start Server (atau jalankan Ollama), lalu muat sebuah model.",
                                   closed_port));
    auto other = run("ai_models {\"provider\": \"mistral\"}\n");
    EXPECT_EQ(other, std::vector<std::string>{"err Penyedia AI tidak dikenal: mistral"});
}

TEST_F(AiStepCommands, CancelAnswersNull) {
    // Stopping when nothing runs is a success, not an error.
    EXPECT_EQ(run("ai_cancel\n"), std::vector<std::string>{"ok null"});
}

TEST_F(AiStepCommands, KeysWithoutAKeyring) {
    auto out = run_without_keyring(
        "ai_key_status\n"
        "ai_key_set {\"provider\": \"openai\", \"key\": \"  123456789  \"}\n"
        "ai_key_set {\"provider\": \"cohere\", \"key\": \"1234567890\"}\n"
        "ai_key_set {\"provider\": \"openai\", \"key\": \"sk-rahasia-sekali-123\"}\n"
        "ai_key_delete {\"provider\": \"cohere\"}\n"
        "ai_models {\"provider\": \"anthropic\"}\n");
    ASSERT_EQ(out.size(), 6u);
    // The status question does not fail without a keyring: the providers that need a key read as
    // having none, and the local one is ready because it needs none.
    EXPECT_EQ(out[0], R"(ok {"anthropic":false,"openai":false,"gemini":false,"local":true})");
    // The key has nine characters between its spaces. It is refused for its length, so the
    // unreachable keyring plays no part in this answer.
    EXPECT_EQ(out[1], "err Kunci API terlalu pendek");
    EXPECT_EQ(out[2], "err Penyedia AI tidak dikenal: cohere");
    // This key is long enough and its provider is known, so the command gets as far as the keyring
    // and fails there.
    EXPECT_TRUE(out[3].starts_with("err Gagal menyimpan kunci ke keyring: ")) << out[3];
    EXPECT_EQ(out[4], "err Penyedia AI tidak dikenal: cohere");
    EXPECT_TRUE(out[5].starts_with("err Tidak dapat membaca kunci dari keyring: ")) << out[5];
    // The key sent above must not be repeated in an answer, not even in the keyring's failure.
    for (const auto& line : out) EXPECT_EQ(line.find("sk-rahasia"), std::string::npos) << line;
}

}  // namespace
}  // namespace tk
