// One step of the assistant: the system prompt for the open project and the
// exchange with the provider the preferences name. The conversation comes
// whole from the interface with every step; nothing is kept here.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "ai/providers/messages.h"
#include "lib/error.h"
#include "lib/prefs.h"

namespace tk {

// The system prompt with the project title put in as it is.
std::string ai_system_prompt(std::string_view title);

// The model preference of the provider id, compared exactly; any other id
// takes the Anthropic one.
std::string ai_step_model(const Prefs& prefs);

// The blocking part of a step; `stop` ends the provider request at once.
Result<AiStepReply> ai_step_task(std::string_view provider, std::string_view model, std::string_view title,
                                 const std::vector<Msg>& messages, const std::atomic<bool>* stop = nullptr);

}  // namespace tk
