// BADGE, PROGRESS, ATTENTION and APPICON: the launcher entry that docks and
// task bars read (com.canonical.Unity.LauncherEntry), the badge drawn onto
// the window icon, the urgency hint, and the window icons.
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "services/identity_glue.h"
#include "services/image_file.h"
#include "services/services_glue.h"
#include "services/system_services.h"
#include "services/taskbar/rows.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"

namespace velmor {

namespace {

constexpr int kIconSize = 64;      // the composed window icon
constexpr int kBadgeSize = 32;     // the disc, in its lower right quarter
constexpr guint kFlashMs = 10600;  // twenty flashes at the usual caret blink rate

struct Taskbar {
  bool started = false;
  GRef<GdkPixbuf> startup_icon;  // VELMOR_ICON, as start-up made it the default
  GRef<GdkPixbuf> custom_icon;   // APPICON
  std::string badge;
  // The launcher entry's state, sent whole with every change.
  std::optional<long long> count;
  std::optional<double> progress;
  bool urgent = false;
  guint flash_timer = 0;
  gulong focus_handler = 0;
};
Taskbar& tb() {
  static Taskbar t;
  return t;
}

GtkWindow* main_window() {
  Engine* e = engine();
  return e ? e->gtk_window() : nullptr;
}

// Once: the icon start-up gave every window, and the desktop file the
// launcher entry names.
void start() {
  Taskbar& t = tb();
  if (t.started) return;
  t.started = true;
  if (GList* icons = gtk_window_get_default_icon_list()) {
    t.startup_icon.reset(GDK_PIXBUF(g_object_ref(icons->data)));
    g_list_free(icons);
  }
  ensure_desktop_file();
}

std::string object_path() {
  std::string p = "/com/canonical/unity/launcherentry/";
  for (char c : application_id()) p += g_ascii_isalnum(c) ? c : '_';
  return p;
}

void send_launcher_entry() {
  GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  const Taskbar& t = tb();
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(t.count.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(t.count.has_value()));
  g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(t.progress.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(t.progress.has_value()));
  g_variant_builder_add(&props, "{sv}", "urgent", g_variant_new_boolean(t.urgent));
  std::string uri = "application://" + application_id() + ".desktop";
  g_dbus_connection_emit_signal(bus.get(), nullptr, object_path().c_str(), "com.canonical.Unity.LauncherEntry",
                                "Update", g_variant_new("(sa{sv})", uri.c_str(), &props), nullptr);
}

GdkPixbuf* base_icon() {
  Taskbar& t = tb();
  return t.custom_icon ? t.custom_icon.get() : t.startup_icon.get();
}

// The window icon with the badge: a red disc with the text in white bold
// in its lower right quarter.
GRef<GdkPixbuf> badged_icon(GdkPixbuf* base, const std::string& text) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
  cairo_t* cr = cairo_create(surface);
  if (base) {
    GRef<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(base, kIconSize, kIconSize, GDK_INTERP_BILINEAR));
    if (scaled) {
      gdk_cairo_set_source_pixbuf(cr, scaled.get(), 0, 0);
      cairo_paint(cr);
    }
  }
  const double s = kBadgeSize, x0 = kIconSize - s, y0 = kIconSize - s;
  cairo_set_source_rgb(cr, 214 / 255.0, 69 / 255.0, 65 / 255.0);
  cairo_arc(cr, x0 + s / 2, y0 + s / 2, s / 2, 0, 2 * G_PI);
  cairo_fill(cr);
  std::string label = badge_label(text);
  bool one_unit = g_utf8_strlen(label.c_str(), -1) == 1 && label.size() < 4;
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, s * (one_unit ? 7 : 5) / 10);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, label.c_str(), &ext);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x0 + (s - ext.width) / 2 - ext.x_bearing, y0 + (s - ext.height) / 2 - ext.y_bearing);
  cairo_show_text(cr, label.c_str());
  cairo_destroy(cr);
  GRef<GdkPixbuf> out(gdk_pixbuf_get_from_surface(surface, 0, 0, kIconSize, kIconSize));
  cairo_surface_destroy(surface);
  return out;
}

// The main window's icon from the custom or start-up icon and the badge.
void refresh_main_icon() {
  GtkWindow* w = main_window();
  if (!w) return;
  const Taskbar& t = tb();
  if (!t.badge.empty()) {
    gtk_window_set_icon(w, badged_icon(base_icon(), utf8_replace_invalid(t.badge)).get());
  } else {
    // Without its own icon the window shows the default (start-up) one.
    gtk_window_set_icon(w, t.custom_icon.get());
  }
}

void set_urgent(bool urgent) {
  Taskbar& t = tb();
  if (GtkWindow* w = main_window()) gtk_window_set_urgency_hint(w, urgent);
  if (t.urgent == urgent) return;
  t.urgent = urgent;
  send_launcher_entry();
}

void stop_attention() {
  Taskbar& t = tb();
  if (t.flash_timer) g_source_remove(t.flash_timer);
  t.flash_timer = 0;
  if (t.focus_handler) {
    if (GtkWindow* w = main_window()) g_signal_handler_disconnect(w, t.focus_handler);
    t.focus_handler = 0;
  }
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
  stop_attention();
  set_urgent(false);
  return FALSE;
}

gboolean on_flash_done(gpointer) {
  tb().flash_timer = 0;
  stop_attention();
  set_urgent(false);
  return G_SOURCE_REMOVE;
}

}  // namespace

void on_badge(Engine*, Command& record) {
  if (!main_window()) return;
  start();
  Taskbar& t = tb();
  t.badge = record.args<BadgeArgs>().text;
  t.count = badge_count(t.badge);
  refresh_main_icon();
  send_launcher_entry();
}

void on_progress(Engine*, Command& record) {
  if (!main_window()) return;
  start();
  tb().progress = progress_value(record.args<ProgressArgs>().value);
  send_launcher_entry();
}

void on_attention(Engine*, Command& record) {
  GtkWindow* w = main_window();
  if (!w) return;
  start();
  stop_attention();
  Taskbar& t = tb();
  if (record.args<AttentionArgs>().count == 0) {
    // Until the window comes to the foreground; already there, it ends.
    if (gtk_window_is_active(w)) {
      set_urgent(false);
      return;
    }
    t.focus_handler = g_signal_connect(w, "focus-in-event", G_CALLBACK(&on_focus_in), nullptr);
  } else {
    t.flash_timer = g_timeout_add(kFlashMs, &on_flash_done, nullptr);
  }
  set_urgent(true);
}

void on_appicon(Engine*, Command& record) {
  start();
  Taskbar& t = tb();
  std::string path(record.args<AppIconArgs>().path);
  if (path.empty()) {
    t.custom_icon.reset();
  } else {
    GErrorOut err;
    GRef<GdkPixbuf> icon = load_image_file(path, &err);
    if (!icon) {
      debug_log("launcher: APPICON %s: %s\n", path.c_str(), err.message());
      return;
    }
    t.custom_icon = std::move(icon);
  }
  if (main_window()) {
    refresh_main_icon();
  } else {
    // No main window: every secondary window, now and later, shows it.
    if (GdkPixbuf* icon = base_icon()) {
      gtk_window_set_default_icon(icon);
    } else {
      gtk_window_set_default_icon_list(nullptr);
    }
  }
}


}  // namespace velmor
