// Popups: WebKit never opens a window itself. With the policy "window" the
// popup is a hidden secondary window that loads the requested page in a
// browser of its own, shown only when the backend (or the time-out) says so.
// The browser is not WebKit's related view of the opener: a related view
// shares the opener's content manager, and with it the opener's window id
// and page calls. The features of window.open (the page box) come from the
// opener's page instead, which tells them just before WebKit asks.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "launcher/gobject_ptr.h"
#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "page_scripts.h"
#include "web/navigation.h"
#include "web/popups.h"
#include "web/questions.h"
#include "web/web_commands/rows.h"
#include "web/web_content.h"
#include "web/web_glue.h"
#include "windows/registry.h"
#include "windows/secondary_window.h"

namespace velmor {

namespace {

constexpr guint kAnswerTimeoutMs = 400;

struct PopupQuestion {
  std::optional<std::string> window;  // the popup window's id; none: "-"
  std::string url;
  std::string default_action;
  guint timer = 0;
};

// The features of each browser's latest window.open, told by the page's
// popup-features script just before WebKit asks for the window.
std::map<WebKitWebView*, std::string>& features_told() {
  static std::map<WebKitWebView*, std::string> map;
  return map;
}

QuestionTable<PopupQuestion>& questions() {
  static QuestionTable<PopupQuestion> table('p');
  return table;
}

std::string next_popup_id() {
  static std::uint32_t counter = 0;
  std::string id;
  do {
    id = "popup" + std::to_string(++counter);
  } while (find_window(id));
  return id;
}

gboolean destroy_window_by_id(gpointer data) {
  if (WindowRecord* r = find_window(static_cast<const char*>(data))) gtk_widget_destroy(GTK_WIDGET(r->window));
  return G_SOURCE_REMOVE;
}

// Closes a popup window on a later turn of the loop, never inside a signal
// of its own page. A window never shown gets no close request from GTK, so
// it is destroyed instead.
void close_popup(WindowRecord& r) {
  if (gtk_widget_get_realized(GTK_WIDGET(r.window))) {
    gtk_window_close(r.window);
  } else {
    g_idle_add_full(G_PRIORITY_DEFAULT, &destroy_window_by_id, g_strdup(r.id.c_str()), g_free);
  }
}

void answer(std::string_view token, std::string_view decision) {
  std::optional<PopupQuestion> q = questions().take(token);
  if (!q) return;
  if (q->timer) g_source_remove(q->timer);
  std::string action = popup_action(q->window.has_value(), decision, q->default_action);
  if (action == "external" && is_web_url(q->url)) open_with_desktop(q->url);
  if (q->window) {
    if (WindowRecord* r = find_window(*q->window)) {
      if (action == "window") {
        gtk_widget_show(GTK_WIDGET(r->window));
        gtk_window_present(r->window);
      } else {
        close_popup(*r);
      }
    }
  }
  send_event(popup_event(q->window, q->url, action));
}

gboolean on_answer_timeout(gpointer data) {
  auto* token = static_cast<const char*>(data);
  std::string fallback;
  if (PopupQuestion* q = questions().find(token)) {
    q->timer = 0;
    fallback = q->default_action;
  }
  answer(token, fallback);
  return G_SOURCE_REMOVE;
}

void ask(const std::optional<std::string>& window, const std::string& source, const std::string& url,
         const std::string& default_action) {
  std::string token = questions().add(PopupQuestion{window, url, default_action, 0});
  questions().find(token)->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, kAnswerTimeoutMs, &on_answer_timeout,
                                                       g_strdup(token.c_str()), g_free);
  send_event(popupq_event(token, window ? *window : "-", source, url, default_action));
}

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  GtkWindow* w = window_of(view);
  if (w && title && *title) gtk_window_set_title(w, title);
}

// window.close() from the popup's page.
void on_close(WebKitWebView* view, gpointer) {
  if (WindowRecord* r = find_window(view_window_id(view))) close_popup(*r);
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string url = uri ? uri : "";
  std::string source = view_window_id(view);
  const std::string& policy = settings().popups_mode;
  if (policy != "window") {
    ask(std::nullopt, source, url, popup_default(policy));
    return nullptr;
  }
  PopupFeatures f;
  if (auto it = features_told().find(view); it != features_told().end()) {
    f = parse_popup_features(it->second);
    features_told().erase(it);
  }
  WinOpenRequest q;
  q.id = next_popup_id();
  q.title = q.id;
  q.url = url;
  q.width = popup_width(f.width.value_or(0));
  q.height = popup_height(f.height.value_or(0));
  if (f.left && f.top) {
    q.has_position = true;
    q.x = *f.left;
    q.y = *f.top;
  }
  WindowRecord* r = open_popup_window(q);
  if (!r || !r->view) {
    if (r) close_popup(*r);
    ask(std::nullopt, source, url, "external");
    return nullptr;
  }
  g_signal_connect(r->view, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(r->view, "close", G_CALLBACK(on_close), nullptr);
  ask(q.id, source, url, "window");
  return nullptr;
}

}  // namespace

void on_popupr(Engine*, Command& record) {
  const auto& r = record.args<QuestionAnswerArgs>();
  web_commands::note_closed_question(questions().find(r.token), record);
  answer(r.token, r.answer);
}

namespace {

void on_features(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  if (text) features_told()[static_cast<WebKitWebView*>(view)] = std::string(text.get()).substr(0, 1024);
}

void on_view_destroy(GtkWidget* widget, gpointer) { features_told().erase(WEBKIT_WEB_VIEW(widget)); }

}  // namespace

void attach_popups(WebKitWebView* view, WebKitUserContentManager* manager) {
  if (manager && webkit_user_content_manager_register_script_message_handler(manager, "velmorPopup")) {
    g_signal_connect(manager, "script-message-received::velmorPopup", G_CALLBACK(on_features), view);
    add_document_start_script(manager, page::popup_features_js);
  }
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), nullptr);
  // Whether a page may open a window is the popup policy's question, not
  // the browser's popup blocker's.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace velmor
