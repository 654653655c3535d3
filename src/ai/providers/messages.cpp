#include "ai/providers/messages.h"

namespace tk {

Status read_json(const Json& v, Call& out) {
    JsonFields f(v, "Call");
    f.read("id", out.id).read("name", out.name);
    // The arguments may be any value; a missing key leaves null.
    if (v.is_object())
        if (auto it = v.find("input"); it != v.end()) out.input = *it;
    return f.status();
}

Status read_json(const Json& v, ToolResult& out) {
    return JsonFields(v, "ToolResult")
        .read("id", out.id)
        .read("name", out.name)
        .read("output", out.output)
        .read("isError", out.is_error)
        .status();
}

Status read_json(const Json& v, Msg& out) {
    JsonFields f(v, "Msg");
    f.read("role", out.role)
        .read("text", out.text)
        .read("calls", out.calls)
        .read("results", out.results)
        .read("provider", out.provider);
    TK_TRY(f.status());
    if (auto it = v.find("raw"); it != v.end() && !it->is_null()) out.raw = *it;
    return {};
}

OrderedJson call_to_json(const Call& c) {
    OrderedJson j = OrderedJson::object();
    j["id"] = c.id;
    j["name"] = c.name;
    j["input"] = OrderedJson(c.input);
    return j;
}

OrderedJson msg_to_json(const Msg& m) {
    OrderedJson j = OrderedJson::object();
    j["role"] = m.role;
    j["text"] = m.text;
    j["calls"] = json_array_of(m.calls, call_to_json);
    j["results"] = json_array_of(m.results, tool_result_to_json);
    j["raw"] = m.raw ? OrderedJson(*m.raw) : OrderedJson(nullptr);
    j["provider"] = m.provider;
    return j;
}

OrderedJson step_reply_to_json(const AiStepReply& r) {
    OrderedJson j = OrderedJson::object();
    j["message"] = msg_to_json(r.message);
    j["stop"] = r.stop;
    j["model"] = r.model;
    return j;
}

}  // namespace tk
