/*
 * Asks a provider for its model list and reduces the answer to entries the caller can offer.
 * provider_models_fetch gets the key, builds the provider's GET request, sends it and picks the
 * array out of the answer. That array goes through the filter for the provider, or for Anthropic
 * is taken as it comes, and entries without an id are then dropped. An empty result becomes a
 * failure, so a successful list has at least one model.
 */
#include "ai/providers/models.h"

#include <algorithm>

#include <fmt/format.h>

#include "ai/providers/keys.h"
#include "ai/providers/transport.h"
#include "lib/unicode.h"

namespace tk {

namespace {

// A missing key, a value that is not text and an obj that is not an object all give the empty
// text, so callers cannot tell these cases from a stored empty one.
std::string text_at(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Guards the direct el["id"] and el["name"] lookups below: on a const Json, operator[] with a
// missing key is undefined behaviour.
bool string_at(const Json& obj, const char* key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_string();
}

}  // namespace

OrderedJson ai_model_to_json(const AiModel& m) { return record_to_json(m); }

// Keeps an id by its prefix, then drops it if it contains a listed word anywhere. "gpt-4o" passes,
// "gpt-4o-mini-tts" falls to "tts", and "text-embedding-3-small" already fails the prefix test.
std::vector<AiModel> openai_models_filter(const Json& data) {
    static constexpr const char* kNotChat[] = {"audio", "realtime", "tts",        "transcribe", "image",
                                               "search", "embedding", "moderation", "instruct"};
    std::vector<AiModel> out;
    if (!data.is_array()) return out;
    for (const Json& el : data) {
        if (!string_at(el, "id")) continue;
        const std::string id = el["id"].get<std::string>();
        // Without a usable integer the time stays 0, which models_sort places after every positive
        // time.
        int64_t created = 0;
        if (auto it = el.find("created"); it != el.end())
            if (auto n = json_as_int(*it)) created = *n;
        if (!id.starts_with("gpt-") && !id.starts_with("o")) continue;
        if (std::any_of(std::begin(kNotChat), std::end(kNotChat),
                        [&](const char* w) { return id.find(w) != std::string::npos; }))
            continue;
        out.push_back({id, id, created});
    }
    return out;
}

void models_sort(std::vector<AiModel>& models) {
    // The comparison must stay strict: with >= two equal times would each come before the other,
    // which breaks the ordering std::stable_sort requires.
    std::stable_sort(models.begin(), models.end(),
                     [](const AiModel& a, const AiModel& b) { return a.created > b.created; });
}

std::vector<AiModel> gemini_models_filter(const Json& models) {
    std::vector<AiModel> out;
    if (!models.is_array()) return out;
    for (const Json& el : models) {
        if (!el.is_object()) continue;
        auto methods = el.find("supportedGenerationMethods");
        if (methods == el.end() || !methods->is_array()) continue;
        // Compares whole JSON values, so an element that is not a string simply does not match.
        if (std::find(methods->begin(), methods->end(), Json("generateContent")) == methods->end()) continue;
        if (!string_at(el, "name")) continue;
        // A view into the text held by el, copied only when the entry is kept. "models/gemini-pro"
        // loses its first 7 characters and becomes "gemini-pro", the form that the prefix test
        // below expects.
        std::string_view id = el["name"].get_ref<const std::string&>();
        while (id.starts_with("models/")) id.remove_prefix(7);
        if (!id.starts_with("gemini")) continue;
        out.push_back({std::string(id), text_at(el, "displayName")});
    }
    return out;
}

std::vector<AiModel> local_models_filter(const Json& data) {
    std::vector<AiModel> out;
    if (!data.is_array()) return out;
    for (const Json& el : data) {
        if (!string_at(el, "id")) continue;
        const std::string id = el["id"].get<std::string>();
        // Only the comparison is in lower case: "Nomic-Embed-Text" is dropped, while a kept id
        // retains its spelling, since it is also what a later request names.
        if (ascii_lower(id).find("embed") != std::string::npos) continue;
        out.push_back({id, id});
    }
    return out;
}

Result<std::vector<AiModel>> provider_models_fetch(std::string_view provider) {
    // Comes first, so a missing key fails before any request is built. For "local" the key is
    // empty and its branch adds no header.
    TK_ASSIGN(std::string key, ai_key_get(provider));
    AiRequest r;
    const char* list_key = "data";
    if (provider == "local") {
        r = ai_request("GET", local_url_normalize() + "/models");
    } else if (provider == "openai") {
        r = ai_request("GET", std::string(kOpenaiApi) + "/v1/models");
        ai_auth_header(r, fmt::format("Bearer {}", key));
    } else if (provider == "gemini") {
        r = ai_request("GET", std::string(kGeminiApi) + "/v1beta/models?pageSize=200");
        ai_header(r, "x-goog-api-key", key);
        list_key = "models";
    } else if (provider == "anthropic") {
        r = ai_request("GET", std::string(kAnthropicApi) + "/v1/models?limit=100");
        ai_header(r, "x-api-key", key);
        ai_header(r, "anthropic-version", "2023-06-01");
    } else {
        return fail(fmt::format("Penyedia AI tidak dikenal: {}", provider));
    }
    auto answer = ai_http_send(provider, r);
    if (!answer) {
        if (provider == "local") return fail(local_server_hint(std::move(answer).error()));
        return fail(std::move(answer).error());
    }
    // An answer without the expected array leaves this empty and ends in the "no models" failure
    // below, not in a separate shape error.
    Json list = Json::array();
    if (answer->is_object())
        if (auto it = answer->find(list_key); it != answer->end() && it->is_array()) list = *it;

    std::vector<AiModel> models;
    if (provider == "anthropic") {
        for (const Json& el : list) models.push_back({text_at(el, "id"), text_at(el, "display_name")});
    } else if (provider == "openai") {
        models = openai_models_filter(list);
        models_sort(models);
    } else if (provider == "gemini") {
        models = gemini_models_filter(list);
    } else {
        models = local_models_filter(list);
    }
    // Matters most for Anthropic, whose entries are not filtered: an element that is not an
    // object, or has no text id, arrives here with an empty id.
    std::erase_if(models, [](const AiModel& m) { return m.id.empty(); });
    if (models.empty()) {
        if (provider == "local")
            return fail("Server lokal aktif tetapi belum ada model — unduh/muat model di LM Studio atau `ollama pull "
                        "<model>`");
        return fail("Tidak ada model yang tersedia untuk kunci ini");
    }
    return models;
}

}  // namespace tk
