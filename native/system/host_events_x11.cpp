/*
 * Watches two work-area properties of the X11 root window through a GDK event filter and calls
 * screens_changed() when either changes; on a display of another kind it installs nothing.
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "system/host_events.h"
#include "system/host_events_glue.h"

namespace velmor {

namespace {

// The window manager publishes the work area on the root window; GNOME's
// per-monitor form as well.
Atom workarea_atom = None;
Atom gtk_workareas_atom = None;

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* ev = static_cast<const XEvent*>(xevent);
  if (ev->type == PropertyNotify &&
      (ev->xproperty.atom == workarea_atom || ev->xproperty.atom == gtk_workareas_atom)) {
    screens_changed();
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void watch_work_areas() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  workarea_atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
  gtk_workareas_atom = gdk_x11_get_xatom_by_name_for_display(display, "_GTK_WORKAREAS_D0");
  GdkWindow* root = gdk_get_default_root_window();
  // Adds the property bit to the mask already selected: setting it alone would drop the events GDK
  // itself asked for on the root window.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, &on_root_event, nullptr);
}

}  // namespace velmor
