// The process-wide window settings that WINOP changes and the window events
// read. UI thread only.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string>

namespace velmor {

struct WindowSettings {
  bool geometry_events = false;    // geom 1 / geom 0: WINGEOM is sent
  bool rescue = true;              // rescue 0/1: windows pulled back on display changes
  bool main_hide_on_close = false; // hideonclose
  bool main_off_taskbar = false;   // presence 0, accessory start
  bool main_fullscreen = false;    // fullscreen, fsscreen
  std::string main_level = "normal";
  bool main_click_through = false;
  int main_min_width = 0, main_min_height = 0;  // points, 0: none
  // Main window chrome (CHROME): frameless, square corners, transparent.
  bool main_frameless = false;
  bool main_square = false;
  bool main_transparent = false;
  bool main_menu_bar_shown = true;
};

WindowSettings& window_settings();

}  // namespace velmor
