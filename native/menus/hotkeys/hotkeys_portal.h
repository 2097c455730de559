// Global hotkeys and typed key combinations on a Wayland desktop, through
// the desktop portals: GlobalShortcuts for HKREG/HKUNREG, RemoteDesktop's
// keyboard for KEYSTROKE. Where the portal does not offer the interface,
// the X11 path given as the fallback runs instead.
//
// Glue: GDBus (hotkeys_portal_dbus.cpp). UI thread only.
#pragma once

#include <string_view>

namespace velmor {

// The X11 form of HKREG (`registering`) and HKUNREG.
using HotkeyFallback = void (*)(std::string_view reply_id, std::string_view name, std::string_view combo,
                                bool registering);
// Registers or removes a hotkey through the portal, answering HKREG as the
// X11 grab would (the same texts, the same diagnostic line).
void portal_register_hotkey(std::string_view reply_id, std::string_view name, std::string_view combo,
                            bool registering, HotkeyFallback x11);

// The X11 form of KEYSTROKE: true when every key event went out.
using KeystrokeFallback = bool (*)(std::string_view combo);
// Types the combination through the portal's keyboard and answers the
// KEYSTROKE; the portal asks the user's permission once per run.
void portal_type_keystroke(std::string_view reply_id, std::string_view combo, KeystrokeFallback x11);

}  // namespace velmor
