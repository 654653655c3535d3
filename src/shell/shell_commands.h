// The table of the shell's own commands ("shell_*"): each name with the
// actions it is granted one by one and its body. The interface's grant is
// read from this table, so a command cannot be listed without being
// granted, nor granted without a body behind it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

// One call of a shell command, as its body sees it (shell_services.cpp).
struct ShellCall;

struct ShellCommand {
    std::string_view name;
    // Granted per action ("shell_window.close"); empty: granted whole.
    std::span<const std::string_view> actions;
    void (*run)(ShellCall& call);
};

std::span<const ShellCommand> shell_commands();
// "name" for a command granted whole, "name.action" for each granted action.
std::vector<std::string> shell_command_grants();

}  // namespace tk
