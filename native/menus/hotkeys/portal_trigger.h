// A resolved key combination written in the trigger syntax of the desktop's
// global-shortcuts portal (the freedesktop shortcut trigger syntax): the modifiers
// CTRL, ALT, SHIFT and LOGO, then the key's xkbcommon keysym name, joined
// by "+": "CTRL+SHIFT+k", "LOGO+Return", "ALT+F4".
//
// Pure: no GLib or X11 here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "menus/keys.h"

namespace velmor {

// The keysym's name as xkbcommon reads it back, or nothing for a keysym
// that names no key (0, control characters).
std::optional<std::string> keysym_trigger_name(std::uint32_t keysym);

// Nothing when the key has no name.
std::optional<std::string> portal_trigger(const ResolvedCombo& combo);

}  // namespace velmor
