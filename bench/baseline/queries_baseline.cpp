// The bare GTK/GDK program the queries benchmark measures the launcher's GET
// answers against: a window like the launcher's (960x640, a web view in
// it), and on the Unix socket the benchmark hands it as file descriptor 3,
// lines "GET id screens" and "GET id win" answered "GOT id <json>" from the
// same values read straight from GDK (and for screens each monitor's EDID
// from RandR, which names it) in the GTK main loop, with no dispatcher,
// registry or JSON library.
//
//   queries_baseline    prints "READY" once the window is shown
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Once main has shown the window, the work is done in callbacks of one GTK main loop: on_mapped
// announces readiness on standard output, and on_socket collects bytes in g_in, cuts them into
// lines and answers the well-formed ones with the text from win() or screens(). Both build their
// JSON by hand around rect(). The callbacks share the globals without a lock because they run one
// at a time on the main loop's thread.
constexpr int kSocket = 3;
GtkWidget* g_window = nullptr;
GtkWidget* g_view = nullptr;
std::string g_in;

// Appends one `"name":{...}` member with no comma around it, so callers place the separators.
// GDK's logical units are multiplied by `k`: x=100 at scale 2 is written as 200.
void rect(std::string& out, const char* name, const GdkRectangle& r, int k) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "\"%s\":{\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d}", name, r.x * k, r.y * k,
                r.width * k, r.height * k);
  out += buf;
}

// Returns the number of items read, which for 8-bit data is the byte count. The length of 64 is in
// 32-bit units, so at most 256 bytes are fetched. The result is 0 when the X server doesn't know
// the property's name.
std::size_t edid_size(GdkMonitor* m) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_monitor_get_display(m));
  Atom atom = XInternAtom(dpy, RR_PROPERTY_RANDR_EDID, True);
  if (atom == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Without the trap, an X error from this request would end the program through GDK's error
  // handler; with it, a failed request leaves `items` at 0.
  gdk_x11_display_error_trap_push(gdk_monitor_get_display(m));
  XRRGetOutputProperty(dpy, gdk_x11_monitor_get_output(m), atom, 0, 64, False, False, AnyPropertyType, &type, &format,
                       &items, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_monitor_get_display(m));
  if (data) XFree(data);
  return items;
}

std::string screens() {
  GdkDisplay* display = gdk_display_get_default();
  std::string out = "[";
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &work);
    int k = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    if (i) out += ',';
    out += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + (model ? model : "") + "\",";
    rect(out, "pixels", geometry, k);
    out += ',';
    rect(out, "work", work, k);
    out += ",\"scale\":" + std::to_string(k) + ",\"primary\":" + (gdk_monitor_is_primary(m) ? "true" : "false") +
           ",\"edid\":" + std::to_string(edid_size(m)) + "}";
  }
  return out + "]";
}

std::string win() {
  GdkWindow* gdk = gtk_widget_get_window(g_window);
  GdkDisplay* display = gdk_display_get_default();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int x = 0, y = 0, dx = 0, dy = 0;
  gdk_window_get_origin(gdk, &x, &y);
  // Finds the web view's offset inside the window, which is added to the window's origin before
  // scaling: origin 100, offset 10 and scale 2 give a client x of 220.
  gtk_widget_translate_coordinates(g_view, g_window, 0, 0, &dx, &dy);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
  GdkRectangle screen{};
  gdk_monitor_get_geometry(monitor, &screen);
  int k = gtk_widget_get_scale_factor(g_window);
  GdkWindowState state = gdk_window_get_state(gdk);
  std::string out = "{";
  rect(out, "outer", frame, k);
  char buf[512];
  std::snprintf(buf, sizeof buf,
                ",\"client\":{\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d},\"minimized\":%s,\"visible\":%s,"
                "\"focused\":%s,\"resizable\":%s,\"decorated\":%s,\"screen\":{\"width\":%d,\"height\":%d},\"screens\":",
                (x + dx) * k, (y + dy) * k, gtk_widget_get_allocated_width(g_view) * k,
                gtk_widget_get_allocated_height(g_view) * k, state & GDK_WINDOW_STATE_ICONIFIED ? "true" : "false",
                gtk_widget_get_visible(g_window) ? "true" : "false",
                gtk_window_is_active(GTK_WINDOW(g_window)) ? "true" : "false",
                gtk_window_get_resizable(GTK_WINDOW(g_window)) ? "true" : "false",
                gtk_window_get_decorated(GTK_WINDOW(g_window)) ? "true" : "false", screen.width, screen.height);
  // The launcher's answer places the window in the desktop's point layout,
  // which takes every monitor's rectangle and scale.
  out += buf;
  // The format above ends with the key "screens", so this bracket opens its value.
  out += '[';
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle r{};
    gdk_monitor_get_geometry(m, &r);
    out += i ? ",{" : "{";
    rect(out, "pixels", r, gdk_monitor_get_scale_factor(m));
    out += '}';
  }
  return out + "]}";
}

// One read may hold part of a line or several lines; an unfinished tail waits in g_in for the next
// call. End of input or a read error quits the main loop, which ends the program.
gboolean on_socket(gint fd, GIOCondition, gpointer) {
  char chunk[4096];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n <= 0) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  g_in.append(chunk, static_cast<std::size_t>(n));
  // The erase sits in the loop's step so that it also runs on `continue`; otherwise a malformed
  // line would be found again forever.
  for (std::size_t nl; (nl = g_in.find('\n')) != std::string::npos; g_in.erase(0, nl + 1)) {
    std::string line = g_in.substr(0, nl);
    // The search starts after "GET ": in "GET 7 win" the space is at 5, so the id is "7" and the
    // query "win". In a line shorter than 4 characters it finds nothing, and the line is skipped.
    std::size_t sp = line.find(' ', 4);
    if (line.rfind("GET ", 0) != 0 || sp == std::string::npos) continue;
    std::string query = line.substr(sp + 1);
    std::string reply = "GOT " + line.substr(4, sp - 4) + " " + (query == "win" ? win() : screens()) + "\n";
    // A write may take only part of the reply, so the loop carries on from `off` until all of it
    // is sent.
    for (std::size_t off = 0; off < reply.size();) {
      ssize_t w = ::write(fd, reply.data() + off, reply.size() - off);
      if (w <= 0) return G_SOURCE_REMOVE;
      off += static_cast<std::size_t>(w);
    }
  }
  return G_SOURCE_CONTINUE;
}

// The flush matters when standard output is a pipe, where the line would otherwise stay in the
// buffer. FALSE lets the event's other handlers run.
gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("READY");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main() {
  // Must come before GTK is initialised; edid_size() makes Xlib calls that need an X11 display.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 3;
  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(g_window), g_view);
  gtk_window_resize(GTK_WINDOW(g_window), 960, 640);
  g_signal_connect(g_window, "map-event", G_CALLBACK(on_mapped), nullptr);
  gtk_widget_show_all(g_window);
  // Added after the window is shown, so its GdkWindow exists by the time win() asks for it.
  g_unix_fd_add(kSocket, G_IO_IN, &on_socket, nullptr);
  gtk_main();
  return 0;
}
