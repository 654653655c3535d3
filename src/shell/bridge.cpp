/*
 * Carries calls and events between the page and the native side as text. bridge_script fills the
 * key and channel into a fixed script, whose invoke posts messages that bridge_request_decode
 * checks and opens. An answer built by bridge_answer_ok or bridge_answer_error then resolves or
 * rejects the page's promise. Events go the other way, through a script calling the deliver
 * function that the first script installed. The field names in the script and in the functions
 * here must change together.
 */
#include "shell/bridge.h"

#include <fmt/format.h>

#include "lib/json.h"
#include "shell/invoke_key.h"

namespace tk {

namespace {

// Placeholders are replaced with JSON literals, so nothing the key could
// contain can break out of the script's string.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__tanakora) return;
  const key = @KEY@;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers ? handlers[@CHANNEL@] : undefined;
  const listeners = new Map();
  const reason = (e) => String(e && e.message !== undefined ? e.message : e);
  const invoke = (command, args) => {
    if (!channel) return Promise.reject('Jembatan IPC tidak tersedia');
    let text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject(reason(e));
    }
    return channel.postMessage(JSON.stringify({ key, command: String(command), args: text })).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw String(answer.error);
      },
      (e) => { throw reason(e); });
  };
  const listen = (event, handler) => {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = (payload) => handler(payload);
    set.add(entry);
    return () => { set.delete(entry); };
  };
  const deliver = (name, payload) => {
    const set = listeners.get(name);
    if (!set) return;
    for (const h of [...set]) {
      try { h(payload); } catch (e) { console.error(e); }
    }
  };
  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__tanakora', { value: Object.freeze({ invoke, listen }), ...fixed });
  Object.defineProperty(window, '__tanakoraDeliver', { value: deliver, ...fixed });
})();
)JS";

// The search resumes behind the inserted text, so a replacement that contains `what` is not
// replaced again and the loop ends. `what` must not be empty.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// The placeholders stand without quotes in the script, since json_dump supplies them. A second run
// in the same page returns early and keeps the first key.
std::string bridge_script(const std::string& invoke_key) {
    std::string s(kScript);
    s = replace_all(std::move(s), "@KEY@", json_dump(Json(invoke_key)));
    s = replace_all(std::move(s), "@CHANNEL@", json_dump(Json(std::string(kBridgeChannel))));
    return s;
}

// The key is checked before the command or arguments are looked at, so a message with a wrong key
// gets the same refusal whatever else it holds.
Result<BridgeRequest> bridge_request_decode(std::string_view message, const std::string& invoke_key) {
    auto parsed = json_parse(message);
    if (!parsed || !parsed->is_object()) return fail("Permintaan IPC tidak sah");
    const Json& m = *parsed;
    auto key = m.find("key");
    if (key == m.end() || !key->is_string() || !invoke_key_equal(key->get<std::string>(), invoke_key))
        return fail("Permintaan IPC ditolak: kunci tidak sah");
    auto command = m.find("command");
    if (command == m.end() || !command->is_string() || command->get<std::string>().empty())
        return fail("Permintaan IPC tidak sah: nama perintah tidak ada");
    BridgeRequest r;
    r.command = command->get<std::string>();
    auto args = m.find("args");
    // Missing or null arguments become an empty object, matching what the script sends for a call
    // without arguments.
    if (args == m.end() || args->is_null()) {
        r.args_json = "{}";
    } else if (args->is_string()) {
        // The text is handed on unparsed, so malformed argument JSON is not noticed at this point.
        r.args_json = args->get<std::string>();
    } else {
        return fail("Permintaan IPC tidak sah: argumen harus berupa teks JSON");
    }
    return r;
}

// The value goes in as it is, so it must already be JSON: 3 gives {"ok":true,"value":3}. Empty
// text becomes null, because an envelope with nothing after "value": would fail in the script's
// JSON.parse. The doubled braces are fmt's escape for single ones.
std::string bridge_answer_ok(std::string_view value_json) {
    return fmt::format("{{\"ok\":true,\"value\":{}}}", value_json.empty() ? "null" : value_json);
}

// Unlike a value, the message is plain text, so it goes through json_dump to have its quotes and
// line breaks escaped.
std::string bridge_answer_error(std::string_view message) {
    return json_dump(Json{{"ok", false}, {"error", std::string(message)}});
}

// The name is quoted here, while the payload must arrive as JSON: menu with "find" calls
// window.__tanakoraDeliver("menu", "find"). The test before the call makes the event do nothing in
// a page where the bridge script has not run.
std::string bridge_event_script(std::string_view name, std::string_view payload_json) {
    return fmt::format("window.__tanakoraDeliver && window.__tanakoraDeliver({}, {});",
                       json_dump(Json(std::string(name))), payload_json.empty() ? "null" : payload_json);
}

}  // namespace tk
