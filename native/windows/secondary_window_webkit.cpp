#include "windows/secondary_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <memory>
#include <string>

#include "launcher/page_bridge.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "launcher/transport.h"
#include "menus/menus.h"
#include "page_scripts.h"
#include "system/screens.h"
#include "webview/detail/backends/webkit_environment.hh"
#include "webview/detail/engine_scripts.hh"
#include "windows/registry.h"
#include "web/web_content.h"
#include "windows/window_events.h"

namespace velmor {

namespace {

struct GBytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};

// A page call of the window: "<number>:<call text>" becomes CALL id:number,
// and its reply waits for the RET. Anything else gets an empty reply.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (!value || !jsc_value_is_string(value)) return TRUE;
  std::unique_ptr<GBytes, GBytesUnref> raw(jsc_value_to_string_as_bytes(value));
  if (!raw) return TRUE;
  gsize n = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(raw.get(), &n));
  std::string_view message = valid_utf8_or_empty(std::string_view(bytes ? bytes : "", n));
  const char* uri = record->view ? webkit_web_view_get_uri(record->view) : nullptr;
  std::optional<std::string> line = window_call_event(record->id, message, uri ? uri : "");
  if (!line) return TRUE;
  if (!record->js_context) record->js_context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  record->replies.emplace(std::string(message.substr(0, message.find(':'))),
                          ScriptReplyRef(webkit_script_message_reply_ref(reply)));
  send_event(*line);
  return TRUE;
}

// Scripts sent before the start page existed run in it once it does.
void run_pending(WindowRecord& record) {
  if (record.page_ready) return;
  record.page_ready = true;
  std::vector<std::string> scripts = std::move(record.pending_scripts);
  record.pending_scripts.clear();
  for (const std::string& js : scripts) evaluate_script(record.view, js);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* record = static_cast<WindowRecord*>(data);
  // A new document: the calls of the old one can no longer be answered.
  record->replies.clear();
  run_pending(*record);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<WindowRecord*>(data)->replies.clear();
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  run_pending(*static_cast<WindowRecord*>(data));
  return FALSE;
}

// The browser of a new window, in the shared web context, with the shim
// and its reply listener, the page library and VELMOR_INJECT at every
// document start.
bool create_browser(WindowRecord& r) {
  r.manager = adopt(webkit_user_content_manager_new());
  g_signal_connect(r.manager.get(), "script-message-with-reply-received::velmor", G_CALLBACK(on_script_message), &r);
  if (!webview::detail::add_message_bridge(r.manager.get(), true)) {
    debug_log("launcher: window %s gets no page bridge\n", r.id.c_str());
    return false;
  }
  add_document_start_script(r.manager.get(), webview::detail::post_script);
  add_document_start_script(r.manager.get(), window_shim_script(r.id, r.frameless));
  add_document_start_script(r.manager.get(), page::window_reply_js);
  add_document_start_script(r.manager.get(), page::velm_js);
  const Settings& s = settings();
  if (s.inject && !s.inject->empty()) add_document_start_script(r.manager.get(), *s.inject);

  r.view = webview::detail::new_web_view(r.manager.get());
  bool set_bg = false;
  if (r.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(r.view, &clear);
    set_bg = true;
  }
  debug_log("dragdbg: secwin '%s' transparent=%d qi=0 setbg=%ld\n", r.id.c_str(), r.transparent ? 1 : 0,
            set_bg ? 0L : -2147467260L);
  g_signal_connect(r.view, "load-changed", G_CALLBACK(on_load_changed), &r);
  g_signal_connect(r.view, "load-failed", G_CALLBACK(on_load_failed), &r);
  g_signal_connect(r.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &r);
  webview::detail::apply_browser_settings(r.view);
  // The window's web event handlers (navigation, popups, script dialogs,
  // downloads), its context menu, dropped files, keys and network-share
  // files attach here.
  attach_web_content(r.view, r.manager.get(), r.id);
  attach_page_menus(r.view);
  gtk_box_pack_end(r.box, GTK_WIDGET(r.view), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(r.view));
  gtk_widget_grab_focus(GTK_WIDGET(r.view));
  webkit_web_view_load_uri(r.view, r.start_url.c_str());
  if (s.open_devtools) webkit_web_inspector_show(webkit_web_view_get_inspector(r.view));
  return true;
}

WindowRecord* open_window(const WinOpenRequest& q, bool shown) {
  std::vector<Screen> screens = enumerate_screens();
  PixelRect desktop = virtual_screen(screens);
  int width = q.width, height = q.height;
  clamp_page_size(width, height, desktop);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window) return nullptr;
  auto record = std::make_unique<WindowRecord>();
  WindowRecord& r = *record;
  r.id = q.id;
  r.window = window;
  r.transparent = q.transparent;
  r.frameless = q.frameless;
  r.menu_bar_shown = q.menu_bar;
  r.start_url = q.url;

  gtk_window_set_title(window, utf8_replace_invalid(q.title).c_str());
  if (q.frameless) gtk_window_set_decorated(window, FALSE);
  if (q.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)))) {
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  if (!q.owner.empty()) {
    if (GtkWindow* owner = window_handle(q.owner)) gtk_window_set_transient_for(window, owner);
  }
  gtk_window_set_default_size(window, width, height);
  if (q.has_position) {
    // The point's screen gives the scale; the window keeps 60 pixels on
    // the desktop whatever the backend asked.
    ScaledPoint at = desktop_point_to_pixels(screens, q.x, q.y);
    int outer = static_cast<int>(std::lround(width * at.scale));
    PixelPoint p = keep_on_virtual_screen(at.pixel, outer, desktop);
    double gdk_scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    gtk_window_move(window, static_cast<int>(std::lround(p.x / gdk_scale)),
                    static_cast<int>(std::lround(p.y / gdk_scale)));
  }

  r.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(r.box));
  gtk_widget_show(GTK_WIDGET(r.box));

  // The window identity (application id, desktop file) is given here.
  window_registry().emplace(q.id, std::move(record));
  attach_window_events(window);
  // The menu bar of the window attaches here.
  attach_window_menus(window, r.id);
  if (shown) gtk_widget_show(GTK_WIDGET(window));
  // A window whose browser cannot be made stays open without one; scripts
  // for it keep waiting until it closes.
  if (!create_browser(r)) r.view = nullptr;
  return &r;
}

}  // namespace

void open_secondary_window(const WinOpenRequest& q) {
  if (WindowRecord* open = find_window(q.id)) {
    gtk_widget_show(GTK_WIDGET(open->window));
    gtk_window_present(open->window);
    return;
  }
  open_window(q, true);
}

WindowRecord* open_popup_window(const WinOpenRequest& q) {
  if (find_window(q.id)) return nullptr;
  return open_window(q, false);
}

}  // namespace velmor
