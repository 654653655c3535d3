// Anthropic's Messages protocol: the request with its per-model settings,
// the conversation as content blocks, and the answer read back with its
// blocks kept whole in `raw` (thinking and other blocks we do not read must
// go back unchanged on the next turn).
#include <array>

#include <fmt/format.h>

#include "ai/providers/provider.h"

namespace tk {

namespace {

// Both lists hold prefixes, so a dated or suffixed model name matches too. "claude-sonnet-5-5"
// begins with "claude-sonnet-5" and is in both groups, whereas plain "claude-sonnet-5" gets the
// effort setting but no fallback.
constexpr std::array kEffortModels = {"claude-opus-5",    "claude-fable-5",   "claude-haiku-5",
                                      "claude-sonnet-5",  "claude-opus-4-6",  "claude-opus-4-7",
                                      "claude-opus-4-8",  "claude-sonnet-4-6"};
constexpr std::array kFallbackModels = {"claude-opus-5", "claude-fable-5", "claude-sonnet-5-5"};

template <class List>
bool begins_with_any(std::string_view model, const List& list) {
    for (std::string_view p : list)
        if (model.starts_with(p)) return true;
    return false;
}

// A missing key, a value that is no string and an `obj` that is no object all give the empty text,
// so callers that must tell these apart check for themselves.
std::string text_or_empty(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool anthropic_effort_model(std::string_view model) { return begins_with_any(model, kEffortModels); }
bool anthropic_fallback_model(std::string_view model) { return begins_with_any(model, kFallbackModels); }

Json anthropic_messages(const std::vector<Msg>& messages) {
    Json out = Json::array();
    for (const Msg& m : messages) {
        if (m.role == "assistant") {
            // Only blocks this provider produced can be replayed as they came. A turn from another
            // provider, or one without `raw`, is rebuilt below from its text and calls.
            if (m.provider == "anthropic" && m.raw) {
                out.push_back({{"role", "assistant"}, {"content", *m.raw}});
                continue;
            }
            Json blocks = Json::array();
            // The text block is left out when there is no text, as in a turn made of calls alone.
            if (!m.text.empty()) blocks.push_back({{"type", "text"}, {"text", m.text}});
            for (const Call& c : m.calls)
                blocks.push_back({{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", c.input}});
            out.push_back({{"role", "assistant"}, {"content", std::move(blocks)}});
        } else if (m.role == "tool") {
            // Tool results travel in a user turn, all results of one message together, each tied
            // to its call by `tool_use_id`.
            Json blocks = Json::array();
            for (const ToolResult& r : m.results)
                blocks.push_back(
                    {{"type", "tool_result"}, {"tool_use_id", r.id}, {"content", r.output}, {"is_error", r.is_error}});
            out.push_back({{"role", "user"}, {"content", std::move(blocks)}});
        } else {
            // Any role other than "assistant" and "tool" ends up here as user text. The array is
            // spelled out because bare braces leave the JSON library to choose between an array
            // and an object.
            out.push_back({{"role", "user"}, {"content", Json::array({Json{{"type", "text"}, {"text", m.text}}})}});
        }
    }
    return out;
}

AiRequest anthropic_request(std::string_view model, std::string_view key, std::string_view system,
                            const std::vector<Msg>& messages) {
    Json body = {
        {"model", model},
        {"max_tokens", 16000},
        {"system", system},
        {"tools", provider_tools_to_json("anthropic")},
        {"messages", anthropic_messages(messages)},
        {"cache_control", {{"type", "ephemeral"}}},
    };
    // One flag decides both the `fallbacks` field and the beta header below, so neither is sent
    // without the other.
    const bool fallback = anthropic_fallback_model(model);
    if (anthropic_effort_model(model)) body["output_config"] = {{"effort", "medium"}};
    if (fallback) body["fallbacks"] = "default";

    AiRequest r = ai_request("POST", fmt::format("{}/v1/messages", kAnthropicApi));
    ai_header(r, "x-api-key", key);
    ai_header(r, "anthropic-version", "2023-06-01");
    if (fallback) ai_header(r, "anthropic-beta", "server-side-fallback-2026-07-01");
    ai_json_body(r, body);
    return r;
}

// Checks the shape before reading it: an answer without a block list, or with one malformed block,
// fails as a whole and yields no partial reply.
Result<ProviderReply> anthropic_reply(const Json& answer, std::string_view model) {
    if (!answer.is_object()) return fail("bukan objek JSON");
    auto content = answer.find("content");
    if (content == answer.end() || !content->is_array()) return fail("`content` bukan daftar");
    ProviderReply reply;
    reply.message.role = "assistant";
    reply.message.provider = "anthropic";
    // A copy, since `answer` is const and the blocks are moved into `raw` once the loop has
    // finished reading them.
    Json blocks = *content;
    for (const Json& b : blocks) {
        // Blocks go back to the provider unchanged, so each must be one.
        if (!b.is_object() || !b.contains("type") || !b["type"].is_string())
            return fail("`content` berisi blok tanpa jenis");
        const std::string type = text_or_empty(b, "type");
        // Several text blocks are joined with nothing between them. Types not read here are
        // skipped, yet stay in `blocks` and so go back with the next turn.
        if (type == "text") {
            if (auto t = b.find("text"); t != b.end() && t->is_string()) reply.message.text += t->get<std::string>();
        } else if (type == "tool_use") {
            Call c;
            c.id = text_or_empty(b, "id");
            c.name = text_or_empty(b, "name");
            if (auto in = b.find("input"); in != b.end()) c.input = *in;
            reply.message.calls.push_back(std::move(c));
        }
    }
    reply.message.raw = std::move(blocks);

    const std::string stop = text_or_empty(answer, "stop_reason");
    // Reduces the reasons to four words. A "tool_use" stop without any call becomes "end", so
    // nobody waits for calls that are not there; a reason not listed, or none, is "end" as well.
    if (stop == "max_tokens") reply.stop = "max_tokens";
    else if (stop == "tool_use") reply.stop = reply.message.calls.empty() ? "end" : "tool_use";
    else if (stop == "refusal") reply.stop = "refusal";
    else reply.stop = "end";

    const std::string reported = text_or_empty(answer, "model");
    // The model named in the answer wins over the one asked for, as another may have replied.
    // Presence is tested apart because `text_or_empty` gives the same empty text for a missing
    // name.
    const bool has_model = answer.is_object() && answer.contains("model") && answer["model"].is_string();
    reply.model = has_model ? reported : std::string(model);
    return reply;
}

}  // namespace tk
