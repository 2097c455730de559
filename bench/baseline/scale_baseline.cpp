// The bare WebKitGTK program the scale benchmark measures the launcher
// against: no socket, no backend, no page library.
//
//   scale_baseline windows N PAGE  prints "READY", then on SIGUSR1 opens N
//                                  windows on PAGE at once; prints
//                                  "ALL <us>" once each page has posted its
//                                  first message (a document-start script),
//                                  then on SIGUSR2 closes them all and
//                                  prints "CLOSED"
//   scale_baseline load N PAGE     opens N windows on PAGE at once and
//                                  answers every message at once through
//                                  the message's own reply; prints
//                                  "DONE <json>" for each message whose
//                                  method is "done" (its params), and
//                                  "ANSWERED <n>" after the Nth
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_wanted = 0;
int g_first = 0, g_done = 0;
long g_answered = 0;
gint64 g_started = 0;
std::vector<GtkWidget*> g_windows;
std::string g_uri;
bool g_load = false;

void on_first(WebKitUserContentManager* manager, WebKitJavascriptResult*, gpointer) {
  g_signal_handlers_disconnect_by_func(manager, reinterpret_cast<gpointer>(&on_first), nullptr);
  if (++g_first == g_wanted) {
    std::printf("ALL %lld\n", static_cast<long long>(g_get_monotonic_time() - g_started));
    std::fflush(stdout);
  }
}

gboolean on_load_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  ++g_answered;
  char* text = jsc_value_to_string(value);
  if (text && std::strstr(text, "\"method\":\"done\"")) {
    std::printf("DONE %s\n", text);
    if (++g_done == g_wanted) std::printf("ANSWERED %ld\n", g_answered);
    std::fflush(stdout);
  }
  g_free(text);
  JSCValue* null = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, null);
  g_object_unref(null);
  return TRUE;
}

gboolean close_all(gpointer) {
  for (GtkWidget* w : g_windows) gtk_widget_destroy(w);
  g_windows.clear();
  std::puts("CLOSED");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

gboolean open_all(gpointer) {
  g_started = g_get_monotonic_time();
  for (int i = 0; i < g_wanted; ++i) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    if (!g_load) {
      WebKitUserScript* s = webkit_user_script_new("window.webkit.messageHandlers.bench.postMessage('first');",
                                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, s);
      webkit_user_script_unref(s);
      webkit_user_content_manager_register_script_message_handler(manager, "bench");
      g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(on_first), nullptr);
    } else {
      webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
      g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_load_message), nullptr);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    g_object_unref(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_window_resize(GTK_WINDOW(window), 800, 600);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_uri.c_str());
    g_windows.push_back(window);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  bool windows = argc == 4 && std::strcmp(argv[1], "windows") == 0;
  bool load = argc == 4 && std::strcmp(argv[1], "load") == 0;
  if (!windows && !load) {
    std::fprintf(stderr, "usage: %s windows N PAGE | load N PAGE\n", argv[0]);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 3;
  g_wanted = std::atoi(argv[2]);
  gchar* uri = g_filename_to_uri(argv[3], nullptr, nullptr);
  g_uri = uri ? uri : "about:blank";
  g_free(uri);
  g_load = load;
  g_unix_signal_add(SIGUSR2, &close_all, nullptr);
  if (windows) {
    g_unix_signal_add(SIGUSR1, &open_all, nullptr);
    std::puts("READY");
    std::fflush(stdout);
  } else {
    open_all(nullptr);
  }
  gtk_main();
  return 0;
}
