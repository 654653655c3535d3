#include "lib/json_error.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tk {

namespace {

// "[json.exception.out_of_range.406] number overflow parsing '1e999'" without its tag.
std::string library_text(const char* what) {
    std::string_view text(what ? what : "");
    if (text.starts_with("[json.exception.")) {
        if (auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

}  // namespace

Error json_library_error(const std::exception& e) {
    const std::string cause = library_text(e.what());
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
        // 101 is bad syntax; 102 and 103 a broken \u escape or surrogate pair.
        return Error(fmt::format("JSON tidak valid pada posisi {}", parse->byte)).caused_by(cause);
    }
    if (const auto* range = dynamic_cast<const nlohmann::json::out_of_range*>(&e); range && range->id == 406)
        return Error("Angka dalam JSON terlalu besar untuk disimpan").caused_by(cause);
    if (const auto* type = dynamic_cast<const nlohmann::json::type_error*>(&e); type && type->id == 316)
        return Error("Teks dalam JSON bukan UTF-8 yang valid").caused_by(cause);
    return Error("JSON tidak dapat diolah").caused_by(cause);
}

}  // namespace tk
