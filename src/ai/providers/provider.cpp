/*
 * Runs one chat exchange by choosing the protocol from the provider id. provider_chat fetches the
 * key, checks the model, then lets the matching protocol functions build the request and read the
 * answer; OpenAI and local servers share openai_exchange. provider_tools_to_json supplies the tool
 * list in the shape each protocol expects.
 */
#include "ai/providers/provider.h"

#include <fmt/format.h>

#include "ai/providers/keys.h"
#include "ai/tools/tools.h"

namespace tk {

namespace {

std::string trim_ws(std::string_view s) {
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

Json provider_tools_to_json(std::string_view provider) {
    Json out = Json::array();
    if (provider == "gemini") {
        Json decls = Json::array();
        for (const ToolDef& t : ai_tool_catalogue()) {
            Json d = {{"name", t.name}, {"description", t.description}};
            // A tool that takes no arguments is declared without "parameters": a schema whose
            // properties are missing or empty is left out, not sent as an empty object.
            const auto props = t.schema.find("properties");
            if (t.schema.is_object() && props != t.schema.end() && props->is_object() && !props->empty())
                d["parameters"] = t.schema;
            decls.push_back(std::move(d));
        }
        out.push_back(Json{{"functionDeclarations", std::move(decls)}});
        return out;
    }
    // The same schema goes out under "input_schema" for Anthropic and inside a "function" object
    // as "parameters" for any other id.
    for (const ToolDef& t : ai_tool_catalogue()) {
        if (provider == "anthropic")
            out.push_back({{"name", t.name}, {"description", t.description}, {"input_schema", t.schema}});
        else
            out.push_back({{"type", "function"},
                           {"function", {{"name", t.name}, {"description", t.description}, {"parameters", t.schema}}}});
    }
    return out;
}

Result<ProviderReply> provider_chat(std::string_view provider, std::string_view model, std::string_view system,
                                    const std::vector<Msg>& messages, const std::atomic<bool>* stop) {
    // The key comes before the model check, so with both missing the user is told about the key
    // first. An unknown id also fails here.
    TK_ASSIGN(std::string key, ai_key_get(provider));
    const std::string trimmed = trim_ws(model);
    if (trimmed.empty())
        return fail(fmt::format("Pilih model {} di Pengaturan → Asisten AI", provider_display_name(provider)));

    // Wraps only failures to read an answer. Failed sends have already returned through TK_ASSIGN
    // with their own message.
    auto read = [&](Result<ProviderReply> reply) -> Result<ProviderReply> {
        if (!reply) return fail(ai_answer_broken(provider, reply.error().text()));
        return reply;
    };
    if (provider == "anthropic") {
        TK_ASSIGN(Json answer, ai_http_send(provider, anthropic_request(trimmed, key, system, messages), stop));
        return read(anthropic_reply(answer, trimmed));
    }
    // Returned without read, because openai_exchange already wraps unreadable answers and a second
    // pass would wrap its transport errors too.
    if (provider == "openai" || provider == "local")
        return openai_exchange(provider, trimmed, key, system, messages, stop);
    if (provider == "gemini") {
        AiRequest r = ai_request("POST", std::string(kGeminiApi) + gemini_path(trimmed));
        ai_header(r, "x-goog-api-key", key);
        ai_json_body(r, gemini_body(system, messages));
        TK_ASSIGN(Json answer, ai_http_send(provider, r, stop));
        return read(gemini_reply(answer, trimmed));
    }
    return fail(fmt::format("Penyedia AI tidak dikenal: {}", provider));
}

}  // namespace tk
