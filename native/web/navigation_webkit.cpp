// Navigation questions on deferred policy decisions: the decision of an
// http(s) navigation is kept while the backend is asked and used or ignored
// when the answer (or the 400 ms time-out) comes, so nothing needs to be
// cancelled and started again.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "launcher/transport.h"
#include "page_scripts.h"
#include "web/navigation.h"
#include "web/questions.h"
#include "web/share_files.h"
#include "web/web_commands/rows.h"
#include "web/web_content.h"
#include "web/web_glue.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"
#include "windows/registry.h"

namespace velmor {

namespace {

constexpr guint kAnswerTimeoutMs = 400;

// Download links the page told of and not yet answered, per browser;
// the oldest go first past this many.
constexpr std::size_t kToldLinksKept = 64;

struct NavQuestion {
  WebKitWebView* view = nullptr;
  std::string url;
  GRef<WebKitPolicyDecision> decision;  // null: the launch of an external scheme
  guint timer = 0;
  std::uint64_t decision_number = 0;    // of the browser's navigation decisions
};

// What each browser's events need between signals.
struct ViewState {
  std::string last_started;  // URL of the most recent navigation let through
  bool failed = false;       // the current load failed: no finish
  // Navigation decisions seen: WebKit keeps only the latest one of a page
  // pending, so a question's decision is void once a later one came.
  std::uint64_t decisions = 0;
  std::deque<std::string> download_links;  // addresses told by the page
};

QuestionTable<NavQuestion>& questions() {
  static QuestionTable<NavQuestion> table('n');
  return table;
}

std::map<WebKitWebView*, ViewState>& views() {
  static std::map<WebKitWebView*, ViewState> map;
  return map;
}

// A page served from a network share is reported under its file URL.
void send_nav(WebKitWebView* view, NavKind kind, std::string_view url, std::string_view error = {}) {
  if (auto line = nav_event(view_window_id(view), kind, shown_url(url), error)) send_event(*line);
}

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

void let_through(WebKitWebView* view, const std::string& url) {
  views()[view].last_started = url;
  send_nav(view, NavKind::start, url);
}

// True (and the told address used up) when `url` is a download link the
// page told of.
bool take_download_link(WebKitWebView* view, const std::string& url) {
  auto& links = views()[view].download_links;
  auto it = std::find(links.begin(), links.end(), url);
  if (it == links.end()) return false;
  links.erase(it);
  return true;
}

// Lets an allowed navigation go. A download link whose decision a later
// navigation made void is downloaded all the same, as the browser would
// have done had it been asked first.
void allow(NavQuestion& q) {
  bool is_download = take_download_link(q.view, q.url);
  if (is_download && views()[q.view].decisions != q.decision_number) {
    webkit_policy_decision_ignore(q.decision.get());
    let_through(q.view, q.url);
    webkit_web_view_download_uri(q.view, q.url.c_str());
    return;
  }
  webkit_policy_decision_use(q.decision.get());
  let_through(q.view, q.url);
}

// A NAVR, or the time-out with "allow".
void answer(std::string_view token, std::string_view decision) {
  std::optional<NavQuestion> q = questions().take(token);
  if (!q) return;
  if (q->timer) g_source_remove(q->timer);
  NavAnswer a = nav_answer(decision);
  if (!q->decision) {
    // The launch stays cancelled unless the backend hands it on.
    if (a == NavAnswer::external) open_with_desktop(q->url);
    return;
  }
  switch (a) {
    case NavAnswer::allow:
      allow(*q);
      break;
    case NavAnswer::deny:
      take_download_link(q->view, q->url);
      webkit_policy_decision_ignore(q->decision.get());
      break;
    case NavAnswer::external:
      take_download_link(q->view, q->url);
      webkit_policy_decision_ignore(q->decision.get());
      open_with_desktop(q->url);
      break;
  }
}

gboolean on_answer_timeout(gpointer data) {
  auto* token = static_cast<const char*>(data);
  // This source ends now: the answer must not remove it again.
  if (NavQuestion* q = questions().find(token)) q->timer = 0;
  answer(token, "allow");
  return G_SOURCE_REMOVE;
}

// Puts a navigation (with its decision) or an external launch (without) to
// the backend.
void ask(WebKitWebView* view, const std::string& url, WebKitPolicyDecision* decision) {
  NavQuestion q;
  q.view = view;
  q.url = url;
  q.decision_number = views()[view].decisions;
  if (decision) q.decision.reset(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  std::string token = questions().add(std::move(q));
  questions().find(token)->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, kAnswerTimeoutMs, &on_answer_timeout,
                                                       g_strdup(token.c_str()), g_free);
  send_event(navq_event(token, view_window_id(view), url, decision == nullptr));
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the engine cannot show is saved, as in a browser, where WebKit
    // alone would drop it; everything else (attachments too) keeps
    // WebKit's own decision.
    if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  ++views()[view].decisions;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string url = uri ? uri : "";
  if (is_share_url(url)) {
    // WebKit would drop the host of a file URL it loads itself.
    webkit_policy_decision_ignore(decision);
    let_through(view, url);
    webkit_web_view_load_uri(view, share_scheme_url(url).c_str());
    return TRUE;
  }
  if (starts_with(url, std::string(kShareScheme) + "://")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (!browser_shows_scheme(url)) {
    webkit_policy_decision_ignore(decision);
    ask(view, url, nullptr);
    return TRUE;
  }
  if (is_web_url(url) &&
      webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
    ask(view, url, decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  let_through(view, url);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  ViewState& s = views()[view];
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      s.failed = false;
      break;
    case WEBKIT_LOAD_COMMITTED:
      send_nav(view, NavKind::commit, current_uri(view));
      break;
    case WEBKIT_LOAD_FINISHED:
      if (!s.failed) send_nav(view, NavKind::finish, current_uri(view));
      s.failed = false;
      break;
    default:
      break;
  }
}

// True when the failure is one the backend hears of (not a cancellation).
bool report_failure(WebKitWebView* view, int status, std::string_view message = {}) {
  ViewState& s = views()[view];
  std::optional<std::string> text = fail_error_text(status, message);
  if (s.failed) return text.has_value();
  s.failed = true;
  if (text) send_nav(view, NavKind::fail, s.last_started, *text);
  return text.has_value();
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError* error, gpointer) {
  bool reported = report_failure(view, error ? web_error_status(g_quark_to_string(error->domain), error->code) : 0,
                                 error && error->message ? error->message : "");
  // A failed navigation ends with its failure: handled here, WebKit shows no
  // error page of its own, which would commit and finish under the failed
  // URL and run the page library with the origin of a site that served
  // nothing. Cancellations keep WebKit's handling.
  return reported ? TRUE : FALSE;
}

gboolean on_tls_failed(WebKitWebView* view, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  report_failure(view, 1);
  return FALSE;
}

void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  send_nav(view, NavKind::crash, current_uri(view));
}

// A browser that goes takes its questions along; their navigations never
// happen.
void on_view_destroy(GtkWidget* widget, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  views().erase(view);
  questions().drop_if([view](const NavQuestion& q) { return q.view == view; },
                      [](NavQuestion& q) {
                        if (q.timer) g_source_remove(q.timer);
                        if (q.decision) webkit_policy_decision_ignore(q.decision.get());
                      });
}

void on_download_link(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  GCharPtr url(jsc_value_to_string(value));
  if (!url) return;
  auto& links = views()[static_cast<WebKitWebView*>(view)].download_links;
  links.emplace_back(url.get());
  if (links.size() > kToldLinksKept) links.pop_front();
}

}  // namespace

void on_navr(Engine*, Command& record) {
  const auto& r = record.args<QuestionAnswerArgs>();
  web_commands::note_closed_question(questions().find(r.token), record);
  answer(r.token, r.answer);
}

void on_reload(Engine* engine, Command&) {
  if (engine && engine->web_view()) {
    webkit_web_view_reload(engine->web_view());
    return;
  }
  if (engine) {
    engine->eval("location.reload()");
    return;
  }
  for (auto& [_, record] : window_registry()) {
    if (record->view) webkit_web_view_reload(record->view);
  }
}

void attach_navigation(WebKitWebView* view) {
  views()[view];
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  if (manager && webkit_user_content_manager_register_script_message_handler(manager, "velmorDownload")) {
    g_signal_connect(manager, "script-message-received::velmorDownload", G_CALLBACK(on_download_link), view);
    add_document_start_script(manager, page::download_links_js);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), nullptr);
}

}  // namespace velmor
