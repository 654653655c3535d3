// Gemini's generateContent: the conversation as contents and parts, the
// answer's first candidate kept whole in `raw` (thought parts and their
// signatures must go back unchanged), and ids made up for calls that come
// without one. Made-up ids ("g:{position}") mean nothing to Gemini and are
// never sent back.
#include <fmt/format.h>

#include "ai/providers/provider.h"

namespace tk {

namespace {

// The pointer leads into `obj` and is good only while that value lives unchanged. A key holding
// JSON null still gives a pointer, so callers check the type as well.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// The response has to be an object. Output that parses as one, such as {"n":3}, is passed on as it
// is; anything else, "[1,2]" or plain words, is wrapped as text under "hasil".
Json function_response(const ToolResult& r) {
    Json response;
    auto parsed = json_parse(r.output, DuplicateKeys::last_wins);
    if (parsed && parsed->is_object()) response = std::move(*parsed);
    else response = Json{{"hasil", r.output}};
    Json fr = {{"name", r.name}, {"response", std::move(response)}};
    if (!r.id.starts_with("g:")) fr["id"] = r.id;
    return fr;
}

}  // namespace

// The model name is encoded because it sits inside the path; the colon and method after it are
// literal.
std::string gemini_path(std::string_view model) {
    return fmt::format("/v1beta/models/{}:generateContent", percent_encode(model));
}

Json gemini_contents(const std::vector<Msg>& messages) {
    Json out = Json::array();
    for (const Msg& m : messages) {
        if (m.role == "assistant") {
            // Replays the stored content only if it came from Gemini; other turns are rebuilt from
            // text and calls. Blocked or contentless replies have no `raw` and take the second way
            // too.
            if (m.provider == "gemini" && m.raw) {
                out.push_back(*m.raw);
                continue;
            }
            Json parts = Json::array();
            if (!m.text.empty()) parts.push_back({{"text", m.text}});
            for (const Call& c : m.calls) parts.push_back({{"functionCall", {{"name", c.name}, {"args", c.input}}}});
            out.push_back({{"role", "model"}, {"parts", std::move(parts)}});
        } else if (m.role == "tool") {
            Json parts = Json::array();
            for (const ToolResult& r : m.results) parts.push_back({{"functionResponse", function_response(r)}});
            out.push_back({{"role", "user"}, {"parts", std::move(parts)}});
        } else {
            out.push_back({{"role", "user"}, {"parts", Json::array({Json{{"text", m.text}}})}});
        }
    }
    return out;
}

// The model is absent from the body because `gemini_path` carries it. The system text has its own
// field and never appears among the contents.
Json gemini_body(std::string_view system, const std::vector<Msg>& messages) {
    return {
        {"systemInstruction", {{"parts", Json::array({Json{{"text", system}}})}}},
        {"contents", gemini_contents(messages)},
        {"tools", provider_tools_to_json("gemini")},
    };
}

Result<ProviderReply> gemini_reply(const Json& answer, std::string_view model) {
    if (!answer.is_object()) return fail("bukan objek JSON");
    ProviderReply reply;
    reply.message.role = "assistant";
    reply.message.provider = "gemini";
    reply.model = std::string(model);

    // Looked at before the candidates, since a blocked prompt may come without any and would
    // otherwise be reported as a malformed answer.
    if (const Json* fb = member(answer, "promptFeedback"))
        if (const Json* reason = member(*fb, "blockReason"); reason && reason->is_string()) {
            reply.message.text = fmt::format("Permintaan diblokir oleh Gemini ({}).", reason->get<std::string>());
            reply.stop = "refusal";
            return reply;
        }

    const Json* cs = member(answer, "candidates");
    if (!cs || !cs->is_array() || cs->empty()) return fail("`candidates` bukan daftar yang berisi");
    const Json& candidate = (*cs)[0];
    if (!candidate.is_object()) return fail("`candidates` berisi yang bukan objek");
    // Stays null when the candidate has no content; `member` then finds no parts, so text and
    // calls remain empty and `raw` stays unset.
    Json content = nullptr;
    if (const Json* c = member(candidate, "content"); c && !c->is_null()) {
        if (!c->is_object()) return fail("`content` bukan objek");
        content = *c;
    } else if (const Json* f = member(candidate, "finishReason"); !f || !f->is_string()) {
        // Only a candidate that says why it ended may come without content.
        return fail("kandidat tanpa `content`");
    }
    // Missing parts are accepted as an empty answer, but parts of another type, null included, are
    // an error.
    if (const Json* parts = member(content, "parts"); parts && !parts->is_array()) return fail("`parts` bukan daftar");

    if (const Json* parts = member(content, "parts"); parts && parts->is_array()) {
        for (size_t i = 0; i < parts->size(); ++i) {
            const Json& part = (*parts)[i];
            if (!part.is_object()) return fail("`parts` berisi yang bukan objek");
            // Thought parts are kept out of the visible text but remain in `content`, and so in
            // `raw`.
            if (const Json* th = member(part, "thought"); th && th->is_boolean() && th->get<bool>()) continue;
            if (const Json* t = member(part, "text"); t && t->is_string()) reply.message.text += t->get<std::string>();
            if (const Json* fc = member(part, "functionCall")) {
                Call c;
                const Json* id = member(*fc, "id");
                // The position counts every part, thoughts included: a call after one thought and
                // one text becomes "g:2". That is unique within a reply, though a later reply can
                // use the same id again.
                c.id = id && id->is_string() ? id->get<std::string>() : fmt::format("g:{}", i);
                const Json* name = member(*fc, "name");
                c.name = name && name->is_string() ? name->get<std::string>() : std::string();
                const Json* args = member(*fc, "args");
                // A call without arguments gets an empty object, so the tool receives an object
                // and not null.
                c.input = args ? *args : Json::object();
                reply.message.calls.push_back(std::move(c));
            }
        }
    }
    if (content.is_object()) reply.message.raw = content;

    std::string finish;
    if (const Json* f = member(candidate, "finishReason"); f && f->is_string()) finish = f->get<std::string>();
    // The finish reason is tested first, so a cut-off or refused answer keeps that stop even when
    // it holds calls. Otherwise the calls themselves decide, because Gemini has no separate finish
    // reason for a tool call: "STOP" with one call gives "tool_use", without calls "end".
    if (finish == "MAX_TOKENS") reply.stop = "max_tokens";
    else if (finish == "SAFETY" || finish == "RECITATION" || finish == "BLOCKLIST" || finish == "PROHIBITED_CONTENT" ||
             finish == "SPII")
        reply.stop = "refusal";
    else reply.stop = reply.message.calls.empty() ? "end" : "tool_use";
    return reply;
}

}  // namespace tk
