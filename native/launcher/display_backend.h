// Which GDK backend the launcher asks for, and whether the desktop session
// is a Wayland one (where the desktop portals serve global hotkeys, typed
// keys and screenshots in place of the X11 tricks).
//
// Pure: no GTK or GLib here; the glue reads the environment and passes it on.
#pragma once

namespace velmor {

enum class DisplayBackend {
  x11,      // only X11 (a DISPLAY, XWayland on a Wayland desktop)
  wayland,  // only native Wayland
  wayland_else_x11,  // native Wayland, X11 when the compositor cannot be reached
  any,      // GTK's own choice (neither variable set)
};

// DISPLAY alone: X11. WAYLAND_DISPLAY alone: Wayland. Both: X11, which can
// place windows, unless VELMOR_WAYLAND is exactly "1" (then Wayland, with
// X11 still there to fall back on). Null or empty values count as not set.
DisplayBackend choose_display_backend(const char* display, const char* wayland_display, const char* velmor_wayland);

// The name gdk_set_allowed_backends takes, or null for GTK's own choice.
const char* gdk_backend_name(DisplayBackend b);

// XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set.
bool is_wayland_session(const char* xdg_session_type, const char* wayland_display);

}  // namespace velmor
