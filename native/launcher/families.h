// The command families, each with its rows, arguments and handlers in a
// folder of its own. The command table is their rows, in row-number order;
// start-up installs their handlers.
//
// Adding a family: a `rows.h` in its folder with its argument struct, its
// splits and its rows (each naming its handler), included and joined below.
//
// Pure: the handlers named here are only referenced where
// install_command_families() is called (the launcher's start-up).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "launcher/commands.h"
#include "launcher/not_built_in/rows.h"
#include "launcher/pipelock/rows.h"
#include "launcher/quit/rows.h"
#include "launcher/ret/rows.h"
#include "menus/context/rows.h"
#include "menus/hotkeys/rows.h"
#include "menus/menu_bar/rows.h"
#include "menus/tray/rows.h"
#include "services/audio_tap/rows.h"
#include "services/capture/rows.h"
#include "services/desktop_requests/rows.h"
#include "services/dialogs/rows.h"
#include "services/drag_out/rows.h"
#include "services/login/rows.h"
#include "services/notify/rows.h"
#include "services/permissions/rows.h"
#include "services/sound/rows.h"
#include "services/speech/rows.h"
#include "services/taskbar/rows.h"
#include "system/system_commands/rows.h"
#include "web/web_commands/rows.h"
#include "windows/window_commands/rows.h"

namespace velmor {

template <std::size_t... N>
constexpr auto join_rows(const std::array<CommandRow, N>&... lists) {
  std::array<CommandRow, (N + ...)> all{};
  std::size_t k = 0;
  ((std::copy(lists.begin(), lists.end(), all.begin() + k), k += N), ...);
  return all;
}

inline constexpr auto kFamilyRows =
    join_rows(kRetRows, kWindowCommandRows, kPipeLockRows, kDialogRows, kMenuBarRows, kTrayRows, kContextRows,
              kHotkeyRows, kSystemCommandRows, kNotifyRows, kPermissionRows, kDesktopRequestRows,
              kSoundRows, kWebCommandRows, kTaskbarRows, kLoginRows, kSpeechRows, kCaptureRows,
              kDragOutRows, kNotBuiltInRows, kAudioTapRows, kQuitRows);

// Rows of one kind share one handler and one thread: the dispatcher keeps a
// handler per kind. Only block lines, which run nothing, name none.
constexpr bool kinds_agree(const auto& rows) {
  for (const CommandRow& a : rows) {
    if (!a.split || (!a.handler) != (a.kind == Cmd::block)) return false;
    for (const CommandRow& b : rows) {
      if (a.kind == b.kind && (a.handler != b.handler || a.on != b.on)) return false;
    }
  }
  return true;
}
static_assert(kinds_agree(kFamilyRows), "every row names a split and a handler (none for a block line), the same for its kind");

// Makes each family row's handler the one its kind runs (dispatcher.cpp).
void install_rows(std::span<const CommandRow> rows);
inline void install_command_families() { install_rows(kFamilyRows); }

}  // namespace velmor
