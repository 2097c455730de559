// Global hotkeys (HKREG, HKUNREG) as key grabs on the root window, and
// typed key combinations (KEYSTROKE) through XTest; on a Wayland desktop
// through the portals instead (hotkeys/hotkeys_portal.h).
//
// Glue: X11 through GDK. UI thread only.
#pragma once

#include <string_view>

namespace velmor {

// Types a key combination into whatever has the keyboard focus: modifiers
// down, the key down and up, modifiers up. False when the combination does
// not resolve or not every event was delivered.
bool type_key_combo(std::string_view combo);

}  // namespace velmor
