/*
 * Turns one media item into JSON, refusing the whole item if any of its texts is not valid UTF-8.
 */
#include "export/common/export_media.h"

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

Result<OrderedJson> media_export_to_json(const ExportMedia& m) {
    // Every text the list writes, the path's among them, is checked.
    bool valid = true;
    // Numbers match neither branch and pass unchecked.
    auto check = [&](const auto& f) {
        using Member = std::remove_cvref_t<decltype(m.*(f.member))>;
        if constexpr (std::is_same_v<Member, std::string>) valid = valid && utf8_valid(m.*(f.member));
        else if constexpr (std::is_same_v<Member, std::filesystem::path>)
            valid = valid && utf8_valid((m.*(f.member)).string());
    };
    // Driven by the field list, so a text field added there is checked without a change here.
    std::apply([&](const auto&... f) { (check(f), ...); }, record_fields(std::type_identity<ExportMedia>{}));
    if (!valid) return fail(fmt::format("Teks media {} bukan UTF-8 yang sah", m.id));
    return record_to_json(m);
}

}  // namespace tk
