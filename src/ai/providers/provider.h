// One exchange with the chosen AI provider: the conversation in its neutral
// form goes out as that provider's request, and the answer comes back as one
// assistant message, a stop reason and the model id. Nothing is kept between
// exchanges but the HTTP client and the OpenAI-compatible models known to
// want "reasoning_effort": "none"; everything else, the providers' own
// message forms (`raw`) included, travels in the messages.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "ai/providers/messages.h"
#include "ai/providers/transport.h"
#include "lib/error.h"
#include "lib/json.h"

namespace tk {

// The tools of a request in the provider's form, from the catalogue, in its
// order: "anthropic", "openai"/"local" or "gemini" (one object holding the
// function declarations).
Json provider_tools_to_json(std::string_view provider);

// Reads the key, builds and sends the request (a second one only by the
// OpenAI retry rule) and reads the answer. Blocks the calling thread until
// the answer, a failure or `stop` (then "Dibatalkan oleh pengguna"). An
// answer without the shape of its protocol fails with `ai_answer_broken`.
Result<ProviderReply> provider_chat(std::string_view provider, std::string_view model, std::string_view system,
                                    const std::vector<Msg>& messages, const std::atomic<bool>* stop = nullptr);

// ---- The protocols, one step at a time (the exchange and tests use them) --
// The readers of answers fail, with what is wrong as the message, when the
// answer lacks what its protocol always sends.

// Anthropic Messages.
bool anthropic_effort_model(std::string_view model);
bool anthropic_fallback_model(std::string_view model);
Json anthropic_messages(const std::vector<Msg>& messages);
AiRequest anthropic_request(std::string_view model, std::string_view key, std::string_view system,
                            const std::vector<Msg>& messages);
Result<ProviderReply> anthropic_reply(const Json& answer, std::string_view model);

// OpenAI Chat Completions, also spoken by the local server.
Json openai_messages(std::string_view system, const std::vector<Msg>& messages);
Json openai_body(std::string_view model, std::string_view system, const std::vector<Msg>& messages,
                 bool reasoning_none);
Result<ProviderReply> openai_reply(const Json& answer, std::string_view model);
// True when the failure's text asks for "reasoning_effort": "none".
bool openai_wants_reasoning_none(std::string_view failure_text);
// The process-wide set of model ids sent "reasoning_effort": "none".
bool reasoning_none_known(std::string_view model);
void reasoning_none_add(std::string_view model);
Result<ProviderReply> openai_exchange(std::string_view provider, std::string_view model, std::string_view key,
                                      std::string_view system, const std::vector<Msg>& messages,
                                      const std::atomic<bool>* stop = nullptr);

// Gemini generateContent.
std::string gemini_path(std::string_view model);
Json gemini_contents(const std::vector<Msg>& messages);
Json gemini_body(std::string_view system, const std::vector<Msg>& messages);
Result<ProviderReply> gemini_reply(const Json& answer, std::string_view model);

}  // namespace tk
