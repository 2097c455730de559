#include "system/theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>

#include "launcher/gobject_ptr.h"
#include "launcher/transport.h"

namespace velmor {

namespace {

// The settings portal's org.freedesktop.appearance color-scheme: 1 prefers
// dark, 2 prefers light, 0 no preference. -1 when there is no portal.
int portal_color_scheme() {
  GErrorOut err;
  GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!bus) return -1;
  GVariantRef r(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &err));
  if (!r) return -1;
  GVariant* raw = nullptr;
  g_variant_get(r.get(), "(v)", &raw);
  GVariantRef v(raw);
  // Older portals wrap the value once more.
  while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
  if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return static_cast<int>(g_variant_get_uint32(v.get()));
  return -1;
}

}  // namespace

bool desktop_prefers_dark() {
  int scheme = portal_color_scheme();
  if (scheme == 1) return true;
  if (scheme == 2 || scheme == 0) return false;
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return false;
  gboolean dark = FALSE;
  gchar* theme_raw = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme_raw, nullptr);
  GCharPtr theme(theme_raw);
  return dark || (theme && std::strstr(theme.get(), "-dark"));
}

void send_theme_event() { send_event(desktop_prefers_dark() ? "SYS theme dark" : "SYS theme light"); }

}  // namespace velmor
