// GET: the query words and the JSON of each answer, built from facts that
// the glue reads from the desktop.
//
// Pure: no GTK, GLib or X11 here. The GET handler is in queries_gtk.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menus/menu_entries.h"
#include "system/screens.h"
#include "windows/window_ops.h"

namespace velmor {

enum class QueryWord : std::uint8_t {
  windows,
  win,
  win_of,       // win:<id>
  clipboard,
  clipboard_count,
  mouse,
  mouse_of,     // mouse:<id>
  screens,
  fgscreen,
  idle,
  battery,
  frontmost,
  traypos,
  item,         // item:<item id>
  item_at,      // item@<window id>:<item id>
  unknown,
};

struct Query {
  QueryWord word = QueryWord::unknown;
  std::string_view arg;  // what follows a prefix word
};

// The first row of the query table that matches (exact words and prefixes,
// in table order).
Query parse_query(std::string_view query);

// ["main",...]: the main window when it exists, then the secondary ids.
std::string windows_json(bool has_main, const std::vector<std::string_view>& ids);

// What the win query reads of a window, in desktop pixels.
struct WindowFacts {
  double scale = 1.0;          // the window's own scale
  PixelRect outer;             // frame included
  int client_width = 0, client_height = 0;
  bool fullscreen = false, minimized = false, visible = false, focused = false;
  bool always_on_top = false, resizable = true, click_through = false;
  std::string level = "normal";
  bool frame = true;           // chrome.frame
  bool decorated = true;       // has a title bar for the controls
  WindowControls controls{true, true, true};  // the title bar's buttons, as CHROME set them
  bool square_corners = false;
  std::optional<std::size_t> screen;  // index of the window's monitor
  bool position_known = true;  // false where the compositor keeps it (Wayland): x and y are null
};
std::string window_json(const WindowFacts& w, const std::vector<Screen>& screens);

// What the mouse query reads: the cursor and the window's client area, in
// desktop pixels.
struct PointerFacts {
  PixelPoint cursor;
  PixelPoint client_origin;
  int client_width = 0, client_height = 0;
  double scale = 1.0;  // the window's scale
  // False where the compositor keeps the pointer's place on the desktop to
  // itself (Wayland): cursor and client origin are then the window
  // surface's, x and y are null and the screen is the window's.
  bool desktop_known = true;
  std::optional<std::size_t> window_screen;
};
std::string mouse_json(const PointerFacts& p, const std::vector<Screen>& screens);

// The index of the screen nearest to a pixel point, bare; null without
// screens.
std::string fgscreen_json(const std::vector<Screen>& screens, PixelPoint p);

// {"seconds":s.sss} from the idle time in milliseconds; null without it.
std::string idle_json(std::optional<std::uint64_t> idle_ms);

// The display device of UPower and the daemon's OnBattery.
struct PowerFacts {
  std::uint32_t type = 0;       // 2: battery
  bool present = false;
  double percentage = 0;
  std::uint32_t state = 0;      // 1 charging, 2 discharging, 4 full, ...
  std::int64_t time_to_empty = 0;  // seconds, 0 unknown
  bool on_battery = false;
};
// {"percent":..,"charging":..,"plugged":..,"minutesRemaining":..}; null
// without facts or without a battery.
std::string battery_json(const std::optional<PowerFacts>& p);

// The program name of an executable path: after the last slash, a trailing
// ".exe" removed.
std::string process_name(std::string_view exe_path);
// {"name":..,"bundleId":null,"pid":..}
std::string frontmost_json(long pid, const std::optional<std::string>& name);

// item@ text split at its first colon into a window id ("" is "main") and
// an item id (empty without a colon).
struct ItemRef {
  std::string_view window;
  std::string_view item;
};
ItemRef split_item_at(std::string_view text);
// The entry an item query answers: with a window that exists, the first of
// that window's (null when it has none); otherwise the first of all.
const CommandEntry* pick_item(const std::vector<CommandEntry*>& entries, std::optional<std::string_view> window);
// {"exists":false} or {"exists":true,"label":..,"checked":..,"enabled":..}
std::string item_json(const CommandEntry* e);

}  // namespace velmor
