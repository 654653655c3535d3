/*
 * Converts the conversation records between JSON and their structs. Reading goes through field
 * readers that collect a status, while writing leaves the keys and their order to record_fields.
 */
#include "ai/providers/messages.h"

namespace tk {

Status read_json(const Json& v, Call& out) {
    JsonFields f(v, "Call");
    // Only id and name can make this record fail; input is copied outside the field reader,
    // whatever its type.
    f.read("id", out.id).read("name", out.name);
    // The arguments may be any value; a missing key leaves null.
    if (v.is_object())
        if (auto it = v.find("input"); it != v.end()) out.input = *it;
    return f.status();
}

Status read_json(const Json& v, ToolResult& out) {
    TK_ASSIGN(out, record_from_json<ToolResult>(v, "ToolResult", record_fields(std::type_identity<ToolResult>{})));
    return {};
}

Status read_json(const Json& v, Msg& out) {
    JsonFields f(v, "Msg");
    f.read("role", out.role)
        .read("text", out.text)
        .read("calls", out.calls)
        .read("results", out.results)
        .read("provider", out.provider);
    TK_TRY(f.status());
    // Runs only once the other fields were accepted; a null or missing key leaves out.raw
    // untouched.
    if (auto it = v.find("raw"); it != v.end() && !it->is_null()) out.raw = *it;
    return {};
}

OrderedJson call_to_json(const Call& c) { return record_to_json(c); }

OrderedJson msg_to_json(const Msg& m) { return record_to_json(m); }

OrderedJson step_reply_to_json(const AiStepReply& r) { return record_to_json(r); }

}  // namespace tk
