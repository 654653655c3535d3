// One entry of the command table (see commands/ipc.h).
#pragma once

#include <string_view>

#include "commands/handler.h"
#include "commands/ipc.h"

namespace tk {

struct CommandSpec {
    // No part has a default, so an entry without its handler does not
    // compile (a check of the pointer against null cannot run at compile
    // time in builds that check null pointers).
    constexpr CommandSpec(std::string_view n, CommandMode m, CommandHandler h) : name(n), mode(m), handler(h) {}

    std::string_view name;
    CommandMode mode;
    CommandHandler handler;
};

}  // namespace tk
