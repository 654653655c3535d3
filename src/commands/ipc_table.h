// One entry of the command table (see commands/ipc.h).
#pragma once

#include <string_view>

#include "commands/handler.h"
#include "commands/ipc.h"

namespace tk {

struct CommandSpec {
    std::string_view name;
    CommandMode mode;
    // kNotBuilt: the call is answered "Perintah `{}` belum tersedia pada versi ini".
    CommandHandler handler;
};

inline constexpr CommandHandler kNotBuilt = nullptr;

}  // namespace tk
