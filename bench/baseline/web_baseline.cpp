// The bare WebKitGTK program the web-content benchmarks measure the
// launcher against: no socket, no backend, no page library.
//
//   web_baseline nav URL_A URL_B    loads A (which has a link "l" to B),
//                                   prints "READY" when it has loaded; then
//                                   for each line "click" or "href" on its
//                                   standard input starts a navigation to B
//                                   (the page clicks the link, or a script
//                                   sets location.href), with a policy
//                                   handler that allows at once, prints
//                                   "NAV <us>" from the script's start to
//                                   B's commit, goes back to A and prints
//                                   "READY" again
//   web_baseline pdf PAGE OUT       prints PAGE with WebKit's own print
//                                   operation to a PDF file; prints
//                                   "PDF <us>" from the start of the print
//                                   to its end
//   web_baseline share file DIR     loads DIR/page.html from file:// (file
//   web_baseline share scheme DIR   access allowed), or from a bare custom
//                                   scheme that serves each file as the
//                                   GInputStream of g_file_read with its
//                                   length; then runs the page's read() of
//                                   big.bin once, prints "SHARE <us> <bytes>"
//                                   from starting the script to the page's
//                                   message, and "DONE"
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Nav {
  std::string a, b;
  gint64 started = 0;
  bool to_b = false;
};
Nav g_nav;

gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_use(d);
  return TRUE;
}

void on_nav_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string u = uri ? uri : "";
  if (event == WEBKIT_LOAD_COMMITTED && g_nav.to_b && u == g_nav.b) {
    std::printf("NAV %lld\n", static_cast<long long>(g_get_monotonic_time() - g_nav.started));
    std::fflush(stdout);
    g_nav.to_b = false;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (u == g_nav.a) {
    std::puts("READY");
    std::fflush(stdout);
  } else if (u == g_nav.b) {
    webkit_web_view_load_uri(view, g_nav.a.c_str());
  }
}

// A line of the benchmark: the next navigation to B, by a click or a script.
gboolean on_nav_command(GIOChannel* in, GIOCondition, gpointer view) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(in, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string js = std::strncmp(line, "click", 5) == 0 ? "document.getElementById('l').click()"
                                                       : "location.href = '" + g_nav.b + "'";
  g_free(line);
  g_nav.to_b = true;
  g_nav.started = g_get_monotonic_time();
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  return G_SOURCE_CONTINUE;
}

gint64 g_print_started = 0;
std::string g_printer;

gboolean find_file_printer(GtkPrinter* p, gpointer) {
  GtkPrintBackend* backend = gtk_printer_get_backend(p);
  if (backend && std::strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") == 0) {
    g_printer = gtk_printer_get_name(p);
    return TRUE;
  }
  return FALSE;
}

void on_print_finished(WebKitPrintOperation*, gpointer) {
  std::printf("PDF %lld\n", static_cast<long long>(g_get_monotonic_time() - g_print_started));
  std::fflush(stdout);
  gtk_main_quit();
}

void on_pdf_load(WebKitWebView* view, WebKitLoadEvent event, gpointer out) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  GtkPrintSettings* ps = gtk_print_settings_new();
  gtk_print_settings_set_printer(ps, g_printer.c_str());
  gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gchar* uri = g_filename_to_uri(static_cast<const char*>(out), nullptr, nullptr);
  gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  WebKitPrintOperation* op = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(op, ps);
  GtkPageSetup* setup = gtk_page_setup_new();
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(setup);
  g_object_unref(ps);
  g_signal_connect(op, "finished", G_CALLBACK(on_print_finished), nullptr);
  g_print_started = g_get_monotonic_time();
  webkit_print_operation_print(op);
}

// The share runs: the same script the launcher's page runs.
constexpr const char* kShareScheme = "bench-share";
std::string g_share_dir;
gint64 g_share_started = 0;

void on_share_scheme(WebKitURISchemeRequest* request, gpointer) {
  std::string path = g_share_dir + "/" + webkit_uri_scheme_request_get_path(request);
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  GFileInputStream* in = info ? g_file_read(file, nullptr, &error) : nullptr;
  if (!in) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(in), g_file_info_get_size(info));
    if (g_str_has_suffix(path.c_str(), ".html")) webkit_uri_scheme_response_set_content_type(response, "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(in);
  }
  if (info) g_object_unref(info);
  g_object_unref(file);
}

void on_share_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gint64 us = g_get_monotonic_time() - g_share_started;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("SHARE %lld %s\nDONE\n", static_cast<long long>(us), text);
  std::fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

void on_share_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_share_started = g_get_monotonic_time();
  webkit_web_view_evaluate_javascript(
      view,
      "(async () => { const r = await fetch('big.bin'); const rd = r.body.getReader(); let n = 0; "
      "for (;;) { const { done, value } = await rd.read(); if (done) break; n += value.length; } "
      "window.webkit.messageHandlers.bench.postMessage(String(n)); })()"
      ".catch((e) => window.webkit.messageHandlers.bench.postMessage(String(e)))",
      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool nav = argc == 4 && std::strcmp(argv[1], "nav") == 0;
  bool pdf = argc == 4 && std::strcmp(argv[1], "pdf") == 0;
  bool share = argc == 4 && std::strcmp(argv[1], "share") == 0 &&
               (std::strcmp(argv[2], "file") == 0 || std::strcmp(argv[2], "scheme") == 0);
  if (!nav && !pdf && !share) {
    std::fprintf(stderr, "usage: %s nav URL_A URL_B | pdf PAGE OUT | share file|scheme DIR\n", argv[0]);
    return 2;
  }
  bool scheme = share && std::strcmp(argv[2], "scheme") == 0;
  if (scheme) {
    g_share_dir = argv[3];
    WebKitWebContext* ctx = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(ctx, kShareScheme, &on_share_scheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kShareScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kShareScheme);
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 3;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_resize(GTK_WINDOW(window), 960, 640);
  gtk_widget_show_all(window);
  if (nav) {
    g_nav.a = argv[2];
    g_nav.b = argv[3];
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), nullptr);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), &on_nav_command, view);
    g_io_channel_unref(in);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_nav_load), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_nav.a.c_str());
  } else if (share) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    webkit_user_content_manager_register_script_message_handler(manager, "bench");
    g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(on_share_message), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_share_load), nullptr);
    std::string page = std::string(argv[3]) + "/page.html";
    gchar* uri = scheme ? g_strconcat(kShareScheme, "://host", page.substr(std::strlen(argv[3])).c_str(), nullptr)
                        : g_filename_to_uri(page.c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  } else {
    gtk_enumerate_printers(&find_file_printer, nullptr, nullptr, TRUE);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_pdf_load), argv[3]);
    gchar* uri = g_filename_to_uri(argv[2], nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  }
  gtk_main();
  return 0;
}
