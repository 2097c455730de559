// What WINSTATE reports of a window, and its JSON.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>

namespace velmor {

struct WindowState {
  bool fullscreen = false;
  bool maximized = false;  // false while fullscreen
  bool minimized = false;
  bool focused = false;
  int screen_id = 0;       // -1 without screens
};

// {"fullscreen":..,"maximized":..,"minimized":..,"focused":..,"screenId":..}
std::string window_state_json(const WindowState& s);

}  // namespace velmor
