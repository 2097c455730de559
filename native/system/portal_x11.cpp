// The window a portal's dialog (a shortcuts confirmation, a remote-control
// permission, an app chooser) is attached to: the launcher window that has
// the focus, else the main window. Only an X11 window can be named without
// asking the compositor; on Wayland the dialog stands on its own.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "launcher/gobject_ptr.h"
#include "system/portal.h"
#include "system/portal_dbus.h"
#include "windows/registry.h"

namespace velmor::portal {

namespace {

GtkWindow* focused_toplevel() {
  GListRef all(gtk_window_list_toplevels());
  for (GList* l = all.get(); l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL && gtk_window_is_active(w)) return w;
  }
  return nullptr;
}

}  // namespace

std::string parent_window() {
  GtkWindow* w = focused_toplevel();
  if (!w) w = window_handle("main");
  GdkWindow* g = w && gtk_widget_get_mapped(GTK_WIDGET(w)) ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  if (!g || !GDK_IS_X11_WINDOW(g)) return {};
  return x11_parent_window(gdk_x11_window_get_xid(g));
}

}  // namespace velmor::portal
