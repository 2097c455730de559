#include "windows/window_events.h"

#include <map>
#include <memory>
#include <string>

#include "launcher/transport.h"
#include "windows/registry.h"
#include "windows/window_control.h"
#include "windows/window_settings.h"
#include "windows/window_state.h"

namespace velmor {

namespace {

// The window manager runs a user's move or resize and we only see its
// configure events; the move is over once they pause this long with
// button 1 up.
constexpr guint kQuietMs = 200;

// Per window: where it was last seen and the quiet timer of a configure
// burst. A window with a timer running is "in its move/size loop".
struct Tracker {
  Tracker() = default;
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;
  ~Tracker() { stop(); }
  void stop() {
    if (timer) g_source_remove(timer);
    timer = 0;
  }

  int x = 0, y = 0, width = 0, height = 0;
  bool seen = false;
  guint timer = 0;
};

std::map<GtkWindow*, Tracker>& trackers() {
  static std::map<GtkWindow*, Tracker> map;
  return map;
}

// The last WINSTATE text sent for each id.
std::map<std::string, std::string, std::less<>>& last_states() {
  static std::map<std::string, std::string, std::less<>> map;
  return map;
}

bool in_move_loop(GtkWindow* window) {
  auto it = trackers().find(window);
  return it != trackers().end() && it->second.timer != 0;
}

void report_state_as(GtkWindow* window, Focus focus, GdkWindowState gdk_state) {
  std::string id = window_id_of(window);
  if (id.empty()) return;
  WindowState s;
  s.fullscreen = id == "main" && window_settings().main_fullscreen;
  s.maximized = (gdk_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  s.minimized = (gdk_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.focused = focus == Focus::read ? gtk_window_is_active(window) != FALSE : focus == Focus::yes;
  s.screen_id = screen_id_of(window);
  std::string json = window_state_json(s);
  auto [it, added] = last_states().try_emplace(id, json);
  if (!added) {
    if (it->second == json) return;
    it->second = json;
  }
  send_event({"WINSTATE ", id, " ", json});
}

GdkWindowState current_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

gboolean on_quiet(gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  auto it = trackers().find(window);
  if (it == trackers().end()) return G_SOURCE_REMOVE;
  // Still held: the user has only paused the drag.
  if (button1_down()) return G_SOURCE_CONTINUE;
  it->second.timer = 0;
  report_geometry(window);
  return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
  auto* window = GTK_WINDOW(widget);
  Tracker& t = trackers()[window];
  if (t.seen && t.x == event->x && t.y == event->y && t.width == event->width && t.height == event->height) {
    return FALSE;
  }
  t.seen = true;
  t.x = event->x;
  t.y = event->y;
  t.width = event->width;
  t.height = event->height;
  report_state(window, Focus::read);
  // Every configure event of a burst restarts the quiet period.
  t.stop();
  t.timer = g_timeout_add(kQuietMs, &on_quiet, window);
  return FALSE;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  report_state_as(GTK_WINDOW(widget), Focus::read, event->new_window_state);
  return FALSE;
}

gboolean on_focus_in(GtkWidget* widget, GdkEventFocus*, gpointer) {
  report_state(GTK_WINDOW(widget), Focus::yes);
  return FALSE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEventFocus*, gpointer) {
  report_state(GTK_WINDOW(widget), Focus::no);
  return FALSE;
}

// A secondary window is going: its entry leaves the registry first, so
// WINCLOSED announces a window that commands no longer reach.
void on_secondary_destroy(GtkWidget* widget, gpointer) {
  auto* window = GTK_WINDOW(widget);
  trackers().erase(window);
  std::string id = window_id_of(window);
  if (id.empty() || id == "main") return;
  auto& registry = window_registry();
  auto node = registry.extract(id);
  if (node.empty()) return;
  node.mapped()->window = nullptr;  // already on its way out
  last_states().erase(id);
  forget_closed_window(id);
  send_event({"WINCLOSED ", id});
  node.mapped().reset();
}

void on_main_destroy(GtkWidget* widget, gpointer) { trackers().erase(GTK_WINDOW(widget)); }

}  // namespace

int screen_id_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  int n = gdk_display_get_n_monitors(display);
  if (n <= 0) return -1;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  for (int i = 0; i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  }
  return 0;
}

void report_geometry(GtkWindow* window) {
  if (!window || !window_settings().geometry_events || in_move_loop(window)) return;
  std::string id = window_id_of(window);
  if (!id.empty()) send_event({"WINGEOM ", id});
}

void report_state(GtkWindow* window, Focus focus) {
  if (window) report_state_as(window, focus, current_state(window));
}

void attach_window_events(GtkWindow* window) {
  if (!window) return;
  gtk_widget_add_events(GTK_WIDGET(window), GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
  bool main = window_id_of(window) == "main";
  g_signal_connect(window, "destroy", main ? G_CALLBACK(on_main_destroy) : G_CALLBACK(on_secondary_destroy), nullptr);
}

}  // namespace velmor
