// The model lists behind the settings' "test the key" button: one GET to the
// provider's model listing with the stored key, kept to the models the
// assistant can chat with tools. A list is also the proof that the key (or
// the local server) works.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"
#include "lib/record_fields.h"

namespace tk {

struct AiModel {
    std::string id;    // never empty in an answer
    std::string name;  // the provider's display name; may be empty
    int64_t created = 0;  // OpenAI's creation time, for sorting only
};

// `created` stays in the core.
constexpr auto record_fields(std::type_identity<AiModel>) {
    return std::make_tuple(field("id", &AiModel::id), field("name", &AiModel::name));
}

OrderedJson ai_model_to_json(const AiModel& m);

std::vector<AiModel> openai_models_filter(const Json& data);
std::vector<AiModel> gemini_models_filter(const Json& models);
std::vector<AiModel> local_models_filter(const Json& data);
// Newest first; equal times keep the provider's order.
void models_sort(std::vector<AiModel>& models);

// The list of one provider, never empty, or the failure.
Result<std::vector<AiModel>> provider_models_fetch(std::string_view provider);

}  // namespace tk
