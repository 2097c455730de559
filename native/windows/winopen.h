// The pure rules of secondary windows: what a WINOPEN line asks for, where
// a window may be placed, and how large a window may be.
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/screens.h"

namespace velmor {

struct WinOpenRequest {
  std::string id;
  std::string url;     // the page: http(s) as given, else its file URL
  std::string title;   // the id when the field is empty
  int width = 600, height = 400;  // page box in points
  bool frameless = false;         // field 4 "0" or field 8 "1"
  bool transparent = false;
  bool square_corners = false;
  bool has_position = false;      // fields 10 and 11 both given
  int x = 0, y = 0;               // top-left in desktop points
  bool menu_bar = true;
  std::string owner;              // window id of the owner, empty: none
};

// The request of WINOPEN's TAB fields; nullopt for the main window's ids,
// which open nothing.
std::optional<WinOpenRequest> parse_winopen(const std::vector<std::string_view>& fields);

// Keeps at least 60 pixels of a window `outer_width` wide on the virtual
// screen across, and its top edge between the virtual screen's top and 60
// pixels above its bottom. An empty virtual screen changes nothing.
PixelPoint keep_on_virtual_screen(PixelPoint p, int outer_width, const PixelRect& virtual_screen);

// Limits a page box to what the screens can show: at least 1 by 1 and at
// most the virtual screen's extent (no upper limit without screens).
void clamp_page_size(int& width, int& height, const PixelRect& virtual_screen);

}  // namespace velmor
