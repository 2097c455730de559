// HKREG, HKUNREG and KEYSTROKE: global hotkeys and typed key combinations.
//
// Pure; the handlers are in hotkeys_x11.cpp.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "launcher/command_split.h"

namespace velmor {

// HKREG id name\tcombo
struct HotkeyArgs {
  std::string_view id;     // the reply's
  std::string_view name;   // HOTKEY events carry it
  std::string_view combo;  // "ctrl+shift+k"
  auto views() { return std::tie(id, name, combo); }
};

// HKUNREG name
struct HotkeyRemoveArgs {
  std::string_view name;
  auto views() { return std::tie(name); }
};

// KEYSTROKE id combo
struct KeystrokeArgs {
  std::string_view id;
  std::string_view combo;
  auto views() { return std::tie(id, combo); }
};

void on_hkreg(Engine*, Command& record);
void on_hkunreg(Engine*, Command& record);
void on_keystroke(Engine*, Command& record);

namespace hotkeys {

// An id, then at least two fields.
inline bool split_register(CommandParser&, std::string_view line, Command& out, std::size_t at) {
  std::string_view r = split::rest(line, at);
  std::size_t sp = split::find_space(r);
  auto& a = out.set_args<HotkeyArgs>();
  a.id = r.substr(0, sp);
  auto& f = out.fields;
  split_fields(sp == split::npos ? std::string_view{} : r.substr(sp + 1), f);
  if (sp == split::npos || f.size() < 2) return false;
  a.name = f[0];
  a.combo = f[1];
  f.clear();
  return true;
}

}  // namespace hotkeys

inline constexpr std::array kHotkeyRows{
    CommandRow{"HKREG ", RowTest::begins, RowWhen::always, Cmd::hkreg, 24, 6, hotkeys::split_register, RunOn::ui,
               on_hkreg},
    CommandRow{"HKUNREG ", RowTest::begins, RowWhen::always, Cmd::hkunreg, 25, 8,
               split::rest_only<HotkeyRemoveArgs, &HotkeyRemoveArgs::name>, RunOn::ui, on_hkunreg},
    CommandRow{"KEYSTROKE ", RowTest::begins, RowWhen::always, Cmd::keystroke, 34, 10,
               split::word_and_rest<KeystrokeArgs, &KeystrokeArgs::id, &KeystrokeArgs::combo>, RunOn::ui,
               on_keystroke},
};

}  // namespace velmor
