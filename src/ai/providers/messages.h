// The assistant's conversation in the form every provider shares: the
// messages the panel sends with each step, the tool calls a model asks for,
// and what one exchange or one step answers. The interface owns the
// conversation; the core only reads it, adds one reply and hands it back.
//
// On the bridge every record is a JSON object: when read, each key is
// optional (a missing one takes its default, unknown ones are ignored) and a
// key of the wrong type, null included, refuses the whole record. `raw` is
// the one exception: null there means "none".
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ai/tools/tools.h"
#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

// One tool call that a model asked for.
struct Call {
    std::string id;
    std::string name;  // a tool of the catalogue
    Json input;        // the arguments, normally an object
};

// One message: "user", "assistant" or "tool". The results of the calls of
// an assistant message come back in the "tool" message right after it.
struct Msg {
    std::string role;
    std::string text;
    std::vector<Call> calls;
    std::vector<ToolResult> results;
    // The provider's own form of an assistant message, sent back unchanged
    // to that provider only.
    std::optional<Json> raw;
    std::string provider;  // who produced it; empty for the panel's own
};

// What one provider exchange answers; also the answer of `ai_step`.
struct ProviderReply {
    Msg message;
    std::string stop;  // "end", "tool_use", "max_tokens" or "refusal"
    std::string model;
};
using AiStepReply = ProviderReply;

// Every key written, in declaration order; `raw` as null when there is none.
constexpr auto record_fields(std::type_identity<Call>) {
    return std::make_tuple(field("id", &Call::id), field("name", &Call::name), field("input", &Call::input));
}

constexpr auto record_fields(std::type_identity<Msg>) {
    return std::make_tuple(field("role", &Msg::role), field("text", &Msg::text), field("calls", &Msg::calls),
                           field("results", &Msg::results), field("raw", &Msg::raw),
                           field("provider", &Msg::provider));
}

constexpr auto record_fields(std::type_identity<ProviderReply>) {
    using R = ProviderReply;
    return std::make_tuple(field("message", &R::message), field("stop", &R::stop), field("model", &R::model));
}

Status read_json(const Json& v, Call& out);
Status read_json(const Json& v, ToolResult& out);
Status read_json(const Json& v, Msg& out);

OrderedJson call_to_json(const Call& c);
OrderedJson msg_to_json(const Msg& m);
OrderedJson step_reply_to_json(const AiStepReply& r);

}  // namespace tk
