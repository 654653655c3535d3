/*
 * Reads single fields through answer_member, which turns a null pointer, a value that is no object
 * and a missing key all into null, so look-ups can be nested without checks in between.
 */
#include "services/answer_fields.h"

#include "lib/unicode.h"

namespace tk {

// The result points into `value`, so it must not outlive it.
const Json* answer_member(const Json* value, std::string_view key) {
    if (!value || !value->is_object()) return nullptr;
    auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

std::string answer_text(const Json* value, std::string_view key) {
    const Json* v = answer_member(value, key);
    if (!v || !v->is_string()) return {};
    return utf8_trim(v->get_ref<const std::string&>());
}

std::optional<int64_t> answer_int(const Json* value, std::string_view key) {
    const Json* v = answer_member(value, key);
    if (!v) return std::nullopt;
    return json_as_int(*v);
}

bool answer_true(const Json* value, std::string_view key) {
    const Json* v = answer_member(value, key);
    return v && v->is_boolean() && v->get<bool>();
}

}  // namespace tk
