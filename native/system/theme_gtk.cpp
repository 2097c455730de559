/*
 * Decides between dark and light from the cached portal scheme, with GTK's settings as the
 * fallback, and sends the answer as an event. The cache, the last announced value and the
 * listeners are function statics without a lock, so the calls belong on one thread. Storing a new
 * portal scheme sends nothing by itself: theme_may_have_changed has to follow it.
 */
#include "system/theme.h"

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "launcher/gobject_ptr.h"
#include "launcher/transport.h"
#include "system/host_events.h"
#include "system/host_events_glue.h"

namespace velmor {

namespace {

// The portal's color-scheme: read once, then kept current by the
// SettingChanged watch. nullopt: no portal (or no answer).
struct PortalScheme {
  // Separate from the value, so that a portal without an answer is not asked again on each call.
  bool read = false;
  std::optional<std::uint32_t> value;
};

PortalScheme& portal_scheme() {
  static PortalScheme p;
  return p;
}

bool gtk_prefers_dark() {
  // GTK_THEME overrides the settings' theme for this process.
  if (const char* forced = g_getenv("GTK_THEME"); forced && *forced) return theme_name_is_dark(forced);
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return false;
  gboolean dark = FALSE;
  gchar* theme_raw = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme_raw, nullptr);
  GCharPtr theme(theme_raw);
  return dark || (theme && theme_name_is_dark(theme.get()));
}

ThemeState& announced() {
  static ThemeState t;
  return t;
}

void send_theme(bool dark) { send_event(dark ? "SYS theme dark" : "SYS theme light"); }

std::vector<ThemeListener>& theme_listeners() {
  static std::vector<ThemeListener> list;
  return list;
}

}  // namespace

bool desktop_prefers_dark() {
  PortalScheme& p = portal_scheme();
  if (!p.read) {
    p.read = true;
    p.value = read_portal_color_scheme();
  }
  if (p.value) {
    // A scheme that states no preference yields no value here, and GTK decides.
    if (auto dark = dark_of_color_scheme(*p.value)) return *dark;
  }
  return gtk_prefers_dark();
}

void set_portal_color_scheme(std::optional<std::uint32_t> scheme) {
  portal_scheme().read = true;
  portal_scheme().value = scheme;
}

void send_theme_event() {
  bool dark = desktop_prefers_dark();
  // The result is ignored: this event goes out even when nothing changed, and listeners are not
  // told.
  announced().update(dark);
  send_theme(dark);
}

void theme_may_have_changed() {
  bool dark = desktop_prefers_dark();
  if (!announced().update(dark)) return;
  send_theme(dark);
  for (ThemeListener fn : theme_listeners()) fn(dark);
}

void add_theme_listener(ThemeListener fn) { theme_listeners().push_back(fn); }

}  // namespace velmor
