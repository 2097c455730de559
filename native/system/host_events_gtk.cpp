#include <gtk/gtk.h>

#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "system/host_events.h"
#include "system/host_events_glue.h"
#include "system/theme.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"

namespace velmor {

namespace {

constexpr unsigned kScreensDelayMs = 500;
constexpr unsigned kDeferredShowMs = 3000;

guint screens_timer = 0;

gboolean on_screens_timer(gpointer) {
  screens_timer = 0;
  send_event("SYS screens");
  return G_SOURCE_REMOVE;
}

void on_monitors_changed(GdkScreen*, gpointer) { screens_changed(); }

void on_theme_setting(GObject*, GParamSpec*, gpointer) { theme_may_have_changed(); }

gboolean on_deferred_show(gpointer) {
  Settings& s = settings();
  if (s.deferred_show) {
    s.deferred_show = false;
    if (Engine* e = engine()) e->show_window();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void screens_changed() {
  notify_screens_listeners();
  // Every change re-arms the delay, so a burst gives one event.
  if (screens_timer) g_source_remove(screens_timer);
  screens_timer = g_timeout_add(kScreensDelayMs, &on_screens_timer, nullptr);
}

void start_host_events() {
  // A new resolution, arrangement or set of monitors; GDK also reports a
  // change of the screen's size here, so size-changed would only repeat it.
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(&on_monitors_changed), nullptr);
  }
  watch_work_areas();
  if (GtkSettings* s = gtk_settings_get_default()) {
    g_signal_connect(s, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(&on_theme_setting), nullptr);
    g_signal_connect(s, "notify::gtk-theme-name", G_CALLBACK(&on_theme_setting), nullptr);
  }
  send_theme_event();
  watch_color_scheme();
  watch_sleep();
}

void start_deferred_show() {
  if (Engine* e = engine()) {
    settings().deferred_show = true;
    e->hide_window();
    g_timeout_add(kDeferredShowMs, &on_deferred_show, nullptr);
  }
}

}  // namespace velmor
