#include "windows/theme_variant.h"

#include <gdk/gdkx.h>

namespace velmor {

void set_theme_variant(GtkWindow* window, bool dark) {
  if (!window) return;
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (gw && GDK_IS_X11_WINDOW(gw)) gdk_x11_window_set_theme_variant(gw, dark ? "dark" : "light");
}

}  // namespace velmor
