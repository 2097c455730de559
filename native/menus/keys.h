// The two readers of key combinations written as modifier words and a key
// name joined by plus signs (cmd+shift+k):
// - the menu accelerator reader, for the key of a menu item: the text shown
//   in the menu and what a key press in the page is matched against;
// - the key combination reader, for global hotkeys, typed keystrokes and
//   the editing roles: modifiers and an X11 keysym.
//
// Pure: no GTK, GLib or X11 here. The keysym values are X11's own numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// A menu accelerator. Ctrl is always implied.
struct MenuAccel {
  std::string key;  // what remains after the modifier words
  bool alt = false;
  bool shift = false;
};
MenuAccel read_menu_accel(std::string_view text);
// "\tCtrl+[Alt+][Shift+]Key" (the key's first character upper-cased), or
// the empty text for an empty key.
std::string menu_accel_text(const MenuAccel& a);

struct KeyCombo {
  bool ctrl = false, alt = false, shift = false, win = false;
  std::string key;  // normalised key name; empty when not valid
  bool valid = false;
};
KeyCombo read_key_combo(std::string_view text);

// The key name normalisation applied to a key piece ("," -> comma, esc ->
// escape, delete -> backspace, ...).
std::string normalise_key_name(std::string_view lower_piece);

// The X11 keysym of a key name (lower-cased first), or nothing.
std::optional<std::uint32_t> keysym_of_name(std::string_view name);

// Hotkey modifier bits, as the backend knows them.
enum ModBit : unsigned { mod_alt = 1, mod_ctrl = 2, mod_shift = 4, mod_win = 8 };

namespace keysym {
inline constexpr std::uint32_t control_l = 0xffe3, alt_l = 0xffe9, shift_l = 0xffe1, super_l = 0xffeb;
}

struct ResolvedCombo {
  std::vector<std::uint32_t> modifiers;  // keysyms in the order Ctrl, Alt, Shift, Win
  std::uint32_t key = 0;                 // keysym of the main key
  unsigned mask = 0;                     // ModBit values
};
// A valid combination whose key name has a keysym; nothing otherwise.
std::optional<ResolvedCombo> resolve_key_combo(std::string_view text);

// The key of a key press as the menu accelerators know it: a letter (lower
// case) or a digit, from the unshifted keysym; 0 for any other key.
char accel_key_of_keysym(std::uint32_t keysym);

}  // namespace velmor
