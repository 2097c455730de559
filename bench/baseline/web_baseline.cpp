// The bare WebKitGTK program the web-content benchmarks measure the
// launcher against: no socket, no backend, no page library.
//
//   web_baseline nav URL_A URL_B N  loads A; N times: from starting a
//                                   navigation to B (a script sets
//                                   location.href) to its commit, with a
//                                   policy handler that allows at once,
//                                   then back to A; prints "NAV <us>" for
//                                   each and "DONE"
//   web_baseline pdf PAGE OUT       prints PAGE with WebKit's own print
//                                   operation to a PDF file; prints
//                                   "PDF <us>" from the start of the print
//                                   to its end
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
  int left = 0;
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
    if (g_nav.left-- == 0) {
      std::puts("DONE");
      std::fflush(stdout);
      gtk_main_quit();
      return;
    }
    g_nav.to_b = true;
    g_nav.started = g_get_monotonic_time();
    std::string js = "location.href = '" + g_nav.b + "'";
    webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  } else if (u == g_nav.b) {
    webkit_web_view_load_uri(view, g_nav.a.c_str());
  }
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

}  // namespace

int main(int argc, char** argv) {
  bool nav = argc == 5 && std::strcmp(argv[1], "nav") == 0;
  bool pdf = argc == 4 && std::strcmp(argv[1], "pdf") == 0;
  if (!nav && !pdf) {
    std::fprintf(stderr, "usage: %s nav URL_A URL_B N | pdf PAGE OUT\n", argv[0]);
    return 2;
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
    g_nav.left = std::atoi(argv[4]);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_nav_load), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_nav.a.c_str());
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
