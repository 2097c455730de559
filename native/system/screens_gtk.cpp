#include <gtk/gtk.h>

#include <algorithm>

#include "system/screens.h"
#include "system/screens_glue.h"

namespace velmor {

namespace {

// GDK speaks in logical pixels; the desktop's pixels are those times the
// monitor's scale factor.
PixelRect to_pixels(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
}

}  // namespace

std::vector<Screen> enumerate_screens(ScreenFacts facts) {
  std::vector<Screen> screens;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return screens;
  const int n = gdk_display_get_n_monitors(display);
  screens.reserve(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    Screen s;
    const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
    s.scale = scale;
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(m, &geometry);
    s.pixels = to_pixels(geometry, scale);
    s.work = s.pixels;
    if (facts == ScreenFacts::all) {
      GdkRectangle work{};
      gdk_monitor_get_workarea(m, &work);
      s.work = to_pixels(work, scale);
    }
    s.primary = gdk_monitor_is_primary(m);
    // On X11 the model is the RandR output's name (the connector).
    const char* model = gdk_monitor_get_model(m);
    const char* maker = gdk_monitor_get_manufacturer(m);
    s.device = model && *model ? model : (maker ? maker : "");
    if (s.device.empty()) s.device = "monitor" + std::to_string(i);
    // The EDID names the monitor itself and tells it apart from others.
    std::optional<MonitorIdentity> id;
    if (facts == ScreenFacts::all) id = identity_of_edid(monitor_edid(m), s.device);
    name_screen(s, id ? id->uid : "", id ? id->name : "");
    screens.push_back(std::move(s));
  }
  layout_points(screens);
  return screens;
}

}  // namespace velmor
