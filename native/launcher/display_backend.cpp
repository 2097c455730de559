/*
 * Turns environment strings supplied by the caller into a backend choice, the GDK name list for
 * it, and a session test.
 */
#include "launcher/display_backend.h"

#include <string_view>

namespace velmor {

namespace {
bool set(const char* v) { return v && *v; }
}  // namespace

DisplayBackend choose_display_backend(const char* display, const char* wayland_display, const char* velmor_wayland) {
  const bool x = set(display), wl = set(wayland_display);
  // With both displays set, "1" gives wayland_else_x11, while "true", "" or null gives x11; null
  // must be ruled out before the string_view is built.
  if (x && wl) return velmor_wayland && std::string_view(velmor_wayland) == "1" ? DisplayBackend::wayland_else_x11
                                                                                : DisplayBackend::x11;
  if (x) return DisplayBackend::x11;
  if (wl) return DisplayBackend::wayland;
  return DisplayBackend::any;
}

const char* gdk_backend_name(DisplayBackend b) {
  switch (b) {
    case DisplayBackend::x11: return "x11";
    case DisplayBackend::wayland: return "wayland";
    case DisplayBackend::wayland_else_x11: return "wayland,x11";
    case DisplayBackend::any: break;
  }
  return nullptr;
}

bool is_wayland_session(const char* xdg_session_type, const char* wayland_display) {
  // Separate from the backend choice: with both displays set this is true even when x11 was
  // chosen.
  return (xdg_session_type && std::string_view(xdg_session_type) == "wayland") || set(wayland_display);
}

}  // namespace velmor
