// SHELL: opening, revealing and trashing files and URLs with the desktop.
//
// Pure; the handler is in shell_dbus.cpp.
#pragma once

#include <array>

#include "launcher/command_split.h"

namespace velmor {

// SHELL id op\targ: the request is the operation and its target (see
// split_op).
using ShellArgs = split::IdRequest;

void on_shell(Engine*, Command& record);

inline constexpr std::array kShellRows{split::id_request_row("SHELL ", Cmd::shell, 36, on_shell)};

}  // namespace velmor
