// SHELL: opening, revealing and trashing files and URLs with the desktop.
//
// Pure; the handler is in shell_dbus.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// SHELL id op\targ
struct ShellArgs {
  std::string_view id;
  std::string_view request;  // the operation and its target (see split_op)
  auto views() { return std::tie(id, request); }
};

void on_shell(Engine*, Command& record);

inline constexpr std::array kShellRows{
    CommandRow{"SHELL ", RowTest::begins, RowWhen::always, Cmd::shell, 36, 6,
               split::word_and_rest<ShellArgs, &ShellArgs::id, &ShellArgs::request>, RunOn::ui, on_shell},
};

}  // namespace velmor
