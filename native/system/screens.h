// The screen list: every monitor with its pixel and work rectangles, its
// scale and a point rectangle laid out so that monitors touching in pixels
// also touch in points. A screen id is the index in the list; ids hold
// until "SYS screens" announces a change, since the list is rebuilt on
// every use.
//
// Pure: no GTK, GLib or X11 here. The list is read from GDK in
// screens_gtk.cpp (declared at the end).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Desktop pixels, right and bottom exclusive.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct Screen {
  PixelRect pixels;      // the monitor's full area
  PixelRect work;        // the area panels and docks leave free
  double scale = 1.0;    // device pixels per point
  int x = 0, y = 0;      // point origin (laid out by layout_points)
  int width = 0, height = 0;  // point size: lround(pixels / scale)
  bool primary = false;
  std::string device;    // connector or model name
  std::string uid;       // stable identifier, else the device name
  std::string name;      // friendly name, else the device name
  bool internal = false; // a built-in panel
};

struct PixelPoint {
  int x = 0, y = 0;
};

// Fills width/height and x/y of every entry (the point layout: anchored at
// the last primary screen, breadth-first across shared pixel edges, the
// rest at their own pixel origin over their own scale).
void layout_points(std::vector<Screen>& screens);

// True for the connectors of built-in panels (eDP, LVDS, DSI).
bool is_internal_connector(std::string_view device);

// Fills uid, name and internal from the device name: uid is the stable id,
// else the device; name the friendly name, else "Built-in display" for a
// built-in panel, else the device.
void name_screen(Screen& s, std::string_view stable_id, std::string_view friendly);

// What a monitor's EDID says about it: a stable identifier (maker,
// product code, and the serial number when the monitor has one, else the
// connector it hangs on) and its friendly name (empty when it gives none).
struct MonitorIdentity {
  std::string uid;
  std::string name;
};
// nullopt when `edid` is not a valid EDID base block (header, checksum).
std::optional<MonitorIdentity> identity_of_edid(std::string_view edid, std::string_view connector);

// The JSON array answered to the screens query.
std::string screens_json(const std::vector<Screen>& screens);

// The screen containing the point (right and bottom edges belong to the
// neighbour), else the nearest by squared distance (earlier on a tie);
// nullopt for an empty list. Returns the index.
std::optional<std::size_t> screen_at_point(const std::vector<Screen>& screens, double x, double y);

// A point of screen `s` in its pixels.
PixelPoint points_to_pixels(const Screen& s, double x, double y);

// A desktop point in pixels with the scale of the screen it lies on; scale
// 1 and the rounded point without screens.
struct ScaledPoint {
  double scale = 1.0;
  PixelPoint pixel;
};
ScaledPoint desktop_point_to_pixels(const std::vector<Screen>& screens, double x, double y);

// The bounding box of every monitor in pixels (empty rect without screens).
PixelRect virtual_screen(const std::vector<Screen>& screens);

// The index of the screen whose monitor is nearest to a pixel point (the
// one containing it, else the nearest); nullopt for an empty list.
std::optional<std::size_t> screen_of_pixel_point(const std::vector<Screen>& screens, int x, int y);

// --- glue (screens_gtk.cpp) ---

// What a reader needs of each monitor: everything, or only the point
// layout (pixel rectangle and scale; the work area is the whole monitor and
// the names are the device's), which spares the X server a work-area and an
// EDID read per monitor.
enum class ScreenFacts { all, layout };

// Reads the monitors from GDK, in display order, laid out. UI thread.
std::vector<Screen> enumerate_screens(ScreenFacts facts = ScreenFacts::all);

}  // namespace velmor
