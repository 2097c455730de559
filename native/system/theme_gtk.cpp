#include "system/theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>
#include <optional>

#include "launcher/gobject_ptr.h"
#include "launcher/transport.h"
#include "system/host_events.h"

namespace velmor {

namespace {

// The portal's color-scheme: read once, then kept current by the
// SettingChanged watch. nullopt: no portal (or no answer).
struct PortalScheme {
  bool read = false;
  std::optional<std::uint32_t> value;
};

PortalScheme& portal_scheme() {
  static PortalScheme p;
  return p;
}

std::optional<std::uint32_t> read_portal_color_scheme() {
  GErrorOut err;
  GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  if (!bus) return std::nullopt;
  GVariantRef r(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &err));
  if (!r) return std::nullopt;
  GVariant* raw = nullptr;
  g_variant_get(r.get(), "(v)", &raw);
  GVariantRef v(raw);
  // Read wraps the value once more than ReadOne does.
  while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
  if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v.get());
  return std::nullopt;
}

bool gtk_prefers_dark() {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return false;
  gboolean dark = FALSE;
  gchar* theme_raw = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme_raw, nullptr);
  GCharPtr theme(theme_raw);
  return dark || (theme && std::strstr(theme.get(), "-dark"));
}

ThemeState& announced() {
  static ThemeState t;
  return t;
}

void send_theme(bool dark) { send_event(dark ? "SYS theme dark" : "SYS theme light"); }

}  // namespace

bool desktop_prefers_dark() {
  PortalScheme& p = portal_scheme();
  if (!p.read) {
    p.read = true;
    p.value = read_portal_color_scheme();
  }
  if (p.value) {
    if (auto dark = dark_of_color_scheme(*p.value)) return *dark;
  }
  return gtk_prefers_dark();
}

void set_portal_color_scheme(std::uint32_t scheme) {
  portal_scheme().read = true;
  portal_scheme().value = scheme;
}

void send_theme_event() {
  bool dark = desktop_prefers_dark();
  announced().update(dark);
  send_theme(dark);
}

void theme_may_have_changed() {
  bool dark = desktop_prefers_dark();
  if (announced().update(dark)) send_theme(dark);
}

}  // namespace velmor
