// The bare WebKitGTK program the page benchmarks measure the launcher
// against: a window with a web view whose page posts messages to a native
// handler, which answers each at once, either by evaluating a script or
// through the message's own reply (the engine's fastest way back). No
// socket, no backend, no page library.
//
//   webkit_baseline calls PAGE    runs PAGE's call loop; prints "LAT <us>..."
//                                 (gaps between sequential calls) and the
//                                 page's "RESULT <json>", then exits
//   webkit_baseline calls-reply PAGE
//                                 the same, the handler registered with a
//                                 reply and answering through it
//   webkit_baseline first PAGE    prints "FIRST" when the first message of
//                                 the page arrives (posted at document
//                                 start) and keeps running until killed
//   webkit_baseline first-reply PAGE
//                                 the same with a reply-capable handler
//   webkit_baseline windows N PAGE
//                                 opens N windows on PAGE one after another,
//                                 each when the last one's first message has
//                                 arrived, printing "OPEN <us>" for each (from
//                                 creating the window to that message), then
//                                 "OPENED"; SIGUSR2 closes them all and
//                                 prints "CLOSED"
//   webkit_baseline cycles N PAGE prints "READY"; each SIGUSR2 then opens a
//                                 window on PAGE and closes it once its first
//                                 message has arrived, N times one after
//                                 another, and prints "CYCLED"
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool g_first_seen = false;
std::vector<gint64> g_latency_stamps;

// What both handlers do with a message; false when it needs no answer.
bool take_message(JSCValue* value, std::string& text) {
  if (!jsc_value_is_string(value)) return false;
  gchar* raw = jsc_value_to_string(value);
  text = raw;
  g_free(raw);
  if (!g_first_seen) {
    g_first_seen = true;
    std::puts("FIRST");
    std::fflush(stdout);
  }
  if (text.rfind("RESULT ", 0) == 0) {
    std::string line = "LAT";
    for (std::size_t i = 1; i < g_latency_stamps.size(); ++i)
      line += " " + std::to_string(g_latency_stamps[i] - g_latency_stamps[i - 1]);
    std::puts(line.c_str());
    std::puts(text.c_str());
    std::fflush(stdout);
    gtk_main_quit();
    return false;
  }
  if (text.rfind("L:", 0) == 0) g_latency_stamps.push_back(g_get_monotonic_time());
  return true;
}

// Reply-channel mode: the message's promise is settled with the key.
gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer) {
  std::string text;
  if (!take_message(value, text)) return TRUE;
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  std::string text;
  if (!take_message(webkit_javascript_result_get_js_value(result), text)) return;
  // The key is the page's own text, made of letters, digits and a colon.
  std::string js = "window.__settle('" + text + "')";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// --- windows mode ---

struct Windows {
  int wanted = 0;
  std::string uri;
  std::vector<GtkWidget*> open;
  gint64 started = 0;
};
Windows g_windows;

void open_next_window();

void on_window_message(WebKitUserContentManager* manager, WebKitJavascriptResult*, gpointer) {
  // Only the first message of each window counts.
  g_signal_handlers_disconnect_by_func(manager, reinterpret_cast<gpointer>(&on_window_message), nullptr);
  std::printf("OPEN %lld\n", static_cast<long long>(g_get_monotonic_time() - g_windows.started));
  std::fflush(stdout);
  open_next_window();
}

// A 600x400 window on `uri` whose page posts one message at document
// start, heard by `on_first`.
GtkWidget* open_window_on(const std::string& uri, GCallback on_first) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* s = webkit_user_script_new("window.webkit.messageHandlers.bench.postMessage('first');",
                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, s);
  webkit_user_script_unref(s);
  g_signal_connect(manager, "script-message-received::bench", on_first, nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  return window;
}

void open_next_window() {
  if (static_cast<int>(g_windows.open.size()) == g_windows.wanted) {
    std::puts("OPENED");
    std::fflush(stdout);
    return;
  }
  g_windows.started = g_get_monotonic_time();
  g_windows.open.push_back(open_window_on(g_windows.uri, G_CALLBACK(on_window_message)));
}

gboolean close_windows(gpointer) {
  for (GtkWidget* w : g_windows.open) gtk_widget_destroy(w);
  g_windows.open.clear();
  std::puts("CLOSED");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

// --- cycles mode: one window at a time, opened and closed ---

struct Cycles {
  int per_round = 0;
  int left = 0;
  GtkWidget* window = nullptr;
};
Cycles g_cycles;

void cycle_next();

gboolean close_cycle_window(gpointer) {
  gtk_widget_destroy(g_cycles.window);
  g_cycles.window = nullptr;
  cycle_next();
  return G_SOURCE_REMOVE;
}

void on_cycle_message(WebKitUserContentManager* manager, WebKitJavascriptResult*, gpointer) {
  g_signal_handlers_disconnect_by_func(manager, reinterpret_cast<gpointer>(&on_cycle_message), nullptr);
  // Not inside a signal of the page that is going.
  g_idle_add(&close_cycle_window, nullptr);
}

void cycle_next() {
  if (g_cycles.left-- <= 0) {
    std::puts("CYCLED");
    std::fflush(stdout);
    return;
  }
  g_cycles.window = open_window_on(g_windows.uri, G_CALLBACK(on_cycle_message));
}

gboolean start_cycles(gpointer) {
  if (g_cycles.left <= 0 && !g_cycles.window) {
    g_cycles.left = g_cycles.per_round;
    cycle_next();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  bool windows = argc == 4 && std::strcmp(argv[1], "windows") == 0;
  bool cycles = argc == 4 && std::strcmp(argv[1], "cycles") == 0;
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool with_reply = mode == "calls-reply" || mode == "first-reply";
  if (!windows && !cycles && (argc != 3 || (mode != "calls" && mode != "first" && !with_reply))) {
    std::fprintf(stderr, "usage: %s calls|calls-reply|first|first-reply PAGE | windows|cycles N PAGE\n", argv[0]);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 3;
  if (windows || cycles) {
    gchar* uri = g_filename_to_uri(argv[3], nullptr, nullptr);
    g_windows.uri = uri ? uri : "about:blank";
    g_free(uri);
    if (cycles) {
      g_cycles.per_round = std::atoi(argv[2]);
      g_unix_signal_add(SIGUSR2, &start_cycles, nullptr);
      std::puts("READY");
      std::fflush(stdout);
    } else {
      g_windows.wanted = std::atoi(argv[2]);
      g_unix_signal_add(SIGUSR2, &close_windows, nullptr);
      open_next_window();
    }
    gtk_main();
    return 0;
  }
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (mode == "first" || mode == "first-reply") {
    WebKitUserScript* s = webkit_user_script_new("window.webkit.messageHandlers.bench.postMessage('first');",
                                                 WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, s);
    webkit_user_script_unref(s);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  if (with_reply) {
    g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message_with_reply),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
  } else {
    g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(on_message), view);
    webkit_user_content_manager_register_script_message_handler(manager, "bench");
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_resize(GTK_WINDOW(window), 960, 640);
  gtk_widget_show_all(window);
  gchar* uri = g_filename_to_uri(argv[2], nullptr, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri ? uri : "about:blank");
  g_free(uri);
  gtk_main();
  return 0;
}
