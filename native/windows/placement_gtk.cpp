/*
 * Decides by the type of the default GDK display; without a display, positions count as known.
 */
#include "windows/placement.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace velmor {

bool toplevel_positions_known() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return !(display && GDK_IS_WAYLAND_DISPLAY(display));
#else
  return true;
#endif
}

}  // namespace velmor
