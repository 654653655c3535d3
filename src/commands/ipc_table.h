// One entry of the command table (see commands/ipc.h).
#pragma once

#include <string_view>

#include "commands/handler.h"
#include "commands/ipc.h"

namespace tk {

struct CommandSpec {
    std::string_view name;
    CommandMode mode;
    CommandHandler handler;
};

}  // namespace tk
