// The bridge between the page and the core: the script the window runs at
// the start of every page, and the text of the messages that cross it. Kept
// free of GTK so its checks can be exercised without a display.
//
// The page posts one JSON text per call: {"key", "command", "args"}, where
// "args" is itself the argument object as JSON text, so that an object
// naming a key twice still reaches the argument decoder as written. Every
// answer is an envelope {"ok":true,"value":V} or {"ok":false,"error":TEXT}
// which the script turns into a resolved or rejected promise.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

inline constexpr std::string_view kBridgeChannel = "tanakora";

// The script installing window.__tanakora {invoke, listen} with the key
// sealed inside it.
std::string bridge_script(const std::string& invoke_key);

struct BridgeRequest {
    std::string command;
    std::string args_json;  // the argument object as the page wrote it
};

// Decodes one posted message, refusing it unless it carries exactly this
// process's key ("Permintaan IPC ditolak: kunci tidak sah").
Result<BridgeRequest> bridge_request_decode(std::string_view message, const std::string& invoke_key);

// Answer envelopes; `value_json` is already compact JSON text.
std::string bridge_answer_ok(std::string_view value_json);
std::string bridge_answer_error(std::string_view message);

// The script that hands one event to the page's listeners.
std::string bridge_event_script(std::string_view name, std::string_view payload_json);

// Shell commands are those the shell answers itself, before the core.
inline bool is_shell_command(std::string_view command) { return command.starts_with("shell_"); }

}  // namespace tk
