// The Chat Completions protocol of OpenAI and of local servers that speak
// it. Newer models refuse a request without "reasoning_effort": "none" when
// tools are sent; the first such refusal teaches the process the model id,
// and the same request is sent once more with the key.
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "ai/providers/provider.h"

namespace tk {

namespace {

// Guards g_reasoning_none, which requests on several threads may share. Lookup and insert lock
// separately, so two threads can both miss an id and both add it; the second insert changes
// nothing.
std::mutex g_reasoning_mutex;
// The transparent std::less<> lets find take a string_view without building a string. Ids are only
// added, so a learned one lasts until the process ends.
std::set<std::string, std::less<>> g_reasoning_none;

// The pointer refers into obj and is valid only while obj lives unchanged. A key holding JSON null
// gives a pointer to that null, not nullptr, so callers test for null separately.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::string text_at(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

bool reasoning_none_known(std::string_view model) {
    std::lock_guard lock(g_reasoning_mutex);
    return g_reasoning_none.find(model) != g_reasoning_none.end();
}

void reasoning_none_add(std::string_view model) {
    std::lock_guard lock(g_reasoning_mutex);
    g_reasoning_none.emplace(model);
}

// Puts the system text first, then walks the conversation in order. One "tool" message becomes one
// entry per result, so three results give three entries, tied to their calls by tool_call_id. A
// role other than "tool" or "assistant" is sent as "user". The stored raw form is not used here.
Json openai_messages(std::string_view system, const std::vector<Msg>& messages) {
    Json out = Json::array();
    out.push_back({{"role", "system"}, {"content", system}});
    for (const Msg& m : messages) {
        if (m.role == "tool") {
            for (const ToolResult& r : m.results)
                out.push_back({{"role", "tool"}, {"tool_call_id", r.id}, {"content", r.output}});
        } else if (m.role == "assistant") {
            // An assistant turn that only called tools has no text, and its content goes out as
            // null instead of an empty string.
            Json msg = {{"role", "assistant"}, {"content", m.text.empty() ? Json(nullptr) : Json(m.text)}};
            if (!m.calls.empty()) {
                Json calls = Json::array();
                // The protocol carries arguments as JSON text inside a string, so an input of
                // {"q":1} is dumped to text first; openai_reply parses it back on the way in.
                for (const Call& c : m.calls)
                    calls.push_back({{"id", c.id},
                                     {"type", "function"},
                                     {"function", {{"name", c.name}, {"arguments", json_dump(c.input)}}}});
                msg["tool_calls"] = std::move(calls);
            }
            out.push_back(std::move(msg));
        } else {
            out.push_back({{"role", "user"}, {"content", m.text}});
        }
    }
    return out;
}

Json openai_body(std::string_view model, std::string_view system, const std::vector<Msg>& messages,
                 bool reasoning_none) {
    Json body = {
        {"model", model},
        {"messages", openai_messages(system, messages)},
        {"tools", provider_tools_to_json("openai")},
    };
    // The key is left out entirely otherwise, so a model not known to need it gets a body without
    // any mention of it.
    if (reasoning_none) body["reasoning_effort"] = "none";
    return body;
}

// Checks the shape of the first choice, then looks for a refusal, then reads text and calls.
// Failures are bare reasons that openai_exchange wraps with the provider; it also fills in
// message.provider, which stays empty here.
Result<ProviderReply> openai_reply(const Json& answer, std::string_view model) {
    if (!answer.is_object()) return fail("bukan objek JSON");
    const Json* choices = member(answer, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return fail("`choices` bukan daftar yang berisi");
    const Json& choice = (*choices)[0];
    if (!choice.is_object()) return fail("`choices` berisi yang bukan objek");
    // Stays null when the choice has only a finish_reason. member finds nothing in a null value,
    // so the checks below pass and the reply has no text and no calls.
    Json message = nullptr;
    if (const Json* m = member(choice, "message"); m && !m->is_null()) {
        if (!m->is_object()) return fail("`message` bukan objek");
        message = *m;
    } else if (const Json* f = member(choice, "finish_reason"); !f || !f->is_string()) {
        // Only a choice that says why it ended may come without a message.
        return fail("pilihan tanpa `message`");
    }
    if (const Json* c = member(message, "content"); c && !c->is_string() && !c->is_null())
        return fail("`content` bukan teks");
    if (const Json* calls = member(message, "tool_calls"); calls && !calls->is_array() && !calls->is_null())
        return fail("`tool_calls` bukan daftar");

    ProviderReply reply;
    reply.message.role = "assistant";
    reply.message.provider.clear();
    reply.model = std::string(model);

    // A refusal that is not empty ends the reading here: content and tool calls in the same
    // message are ignored, whatever finish_reason says.
    if (std::string refusal = text_at(message, "refusal"); !refusal.empty()) {
        reply.message.text = std::move(refusal);
        reply.stop = "refusal";
        return reply;
    }
    reply.message.text = text_at(message, "content");
    if (const Json* calls = member(message, "tool_calls"); calls && calls->is_array()) {
        for (const Json& el : *calls) {
            if (!el.is_object()) return fail("`tool_calls` berisi yang bukan objek");
            Call c;
            c.id = text_at(el, "id");
            const Json* fn = member(el, "function");
            c.name = fn ? text_at(*fn, "name") : std::string();
            // Missing arguments, or ones that are not a string, count as an empty object. Text
            // that does not parse, such as {"a": with nothing after it, is kept under
            // "_argumen_tidak_valid", so the call survives with its id and can still be answered
            // by a result.
            std::string args = "{}";
            if (const Json* a = fn ? member(*fn, "arguments") : nullptr; a && a->is_string()) args = a->get<std::string>();
            if (auto parsed = json_parse(args, DuplicateKeys::last_wins)) c.input = std::move(*parsed);
            else c.input = Json{{"_argumen_tidak_valid", args}};
            reply.message.calls.push_back(std::move(c));
        }
    }
    const std::string finish = text_at(choice, "finish_reason");
    // A cut or filtered answer keeps its own reason even if it carries calls. Otherwise the calls
    // decide, not the provider's word: "stop" with two calls gives "tool_use", and with none gives
    // "end".
    if (finish == "length") reply.stop = "max_tokens";
    else if (finish == "content_filter") reply.stop = "refusal";
    else reply.stop = reply.message.calls.empty() ? "end" : "tool_use";
    return reply;
}

// Naming the parameter is not enough; the text must also quote none or mention /v1/responses.
// "Invalid reasoning_effort" alone gives false, so such a failure is not retried.
bool openai_wants_reasoning_none(std::string_view text) {
    if (text.find("reasoning_effort") == std::string_view::npos) return false;
    return text.find("'none'") != std::string_view::npos || text.find("\"none\"") != std::string_view::npos ||
           text.find("/v1/responses") != std::string_view::npos;
}

Result<ProviderReply> openai_exchange(std::string_view provider, std::string_view model, std::string_view key,
                                      std::string_view system, const std::vector<Msg>& messages,
                                      const std::atomic<bool>* stop) {
    const bool local = provider == "local";
    const std::string url =
        local ? local_url_normalize() + "/chat/completions" : fmt::format("{}/v1/chat/completions", kOpenaiApi);
    // Both attempts end here, so either answer gets the same error wrapping and the provider
    // stamp.
    auto finish = [&](const Json& answer) -> Result<ProviderReply> {
        auto r = openai_reply(answer, model);
        if (!r) return fail(ai_answer_broken(provider, r.error().text()));
        r->message.provider = std::string(provider);
        return r;
    };

    // Read once before sending: it shapes the first body and also permits the retry. A model
    // already known sent the key the first time, so its failure is final and no exchange makes
    // more than two requests.
    const bool known = reasoning_none_known(model);
    auto first = ai_http_send(provider, bearer_header(url, key, openai_body(model, system, messages, known)), stop);
    if (first) return finish(*first);
    if (!known && openai_wants_reasoning_none(first.error().text())) {
        // Recorded before the second request, so later exchanges send the key at once even if this
        // retry fails.
        reasoning_none_add(model);
        TK_ASSIGN(Json answer,
                  ai_http_send(provider, bearer_header(url, key, openai_body(model, system, messages, true)), stop));
        return finish(answer);
    }
    if (local) return fail(local_server_hint(std::move(first).error()));
    return fail(std::move(first).error());
}

}  // namespace tk
