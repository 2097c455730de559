#include "windows/theme_variant.h"

#include <gdk/gdkx.h>

namespace velmor {

void set_theme_variant(GtkWindow* window, bool dark) {
  if (!window) return;
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  // GDK takes the name as a mutable string it only reads.
  char dark_name[] = "dark", light_name[] = "light";
  if (gw && GDK_IS_X11_WINDOW(gw)) gdk_x11_window_set_theme_variant(gw, dark ? dark_name : light_name);
}

}  // namespace velmor
