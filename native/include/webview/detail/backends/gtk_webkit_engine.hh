// The engine on GTK 3 and WebKitGTK: the main GtkWindow, a vertical box in
// it (menu bar slot above, the page below; the engine's "widget") and the
// WebKitWebView. Posted work goes through the UI task queue.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "launcher/gobject_ptr.h"
#include "webview/detail/engine_base.hh"

namespace webview::detail {

// Makes the page of a window whose box holds a menu bar slot and the page
// `width` by `height` points (at least 1 by 1): the window grows by the
// height of the box's other visible children. Main and secondary windows.
void set_page_box_size(GtkWindow* window, GtkBox* box, GtkWidget* page, int width, int height);

class gtk_webkit_engine : public engine_base {
 public:
  // Every message of the page, with the page's URL and the call it made
  // (null when it named no binding). Runs after the call is queued; the
  // texts are the observer's to keep.
  using message_observer = std::function<void(std::string text, std::string source_url, const message_call* call)>;

  // Builds the window and its browser. `window` is always null here: the
  // engine owns its window. Throws webview::exception on failure.
  gtk_webkit_engine(bool debug, void* window);
  ~gtk_webkit_engine() override;

  GtkWindow* gtk_window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }
  GtkBox* box() const { return m_box ? GTK_BOX(m_box) : nullptr; }
  WebKitWebView* web_view() const { return m_webview; }
  WebKitUserContentManager* content_manager() const { return m_manager.get(); }

  void set_message_observer(message_observer observer) { m_observer = std::move(observer); }

  // Called from a binding while its message is handled: the call waits for
  // an answer under `id`, and that answer goes back through the message's
  // own reply (see reply_impl) instead of an evaluated script.
  void keep_reply(const std::string& id);
  // Whether a call of this id waits for its answer.
  bool awaits_reply(const std::string& id) const { return has_reply_channel(id); }

  // While cloaked the window is never mapped, even when shown; uncloaking
  // maps it when it is still meant to be visible.
  void cloak(bool on);
  // Shows the window, brings it to the front and gives the page the focus.
  void show_window();
  void hide_window();
  bool window_shown() const { return m_window_shown; }
  // Gives the page the keyboard focus.
  void focus_page();
  // Makes the page box (the box less its menu bar) width by height points,
  // without touching the size hints.
  void set_page_size(int width, int height);

 protected:
  noresult navigate_impl(const std::string& url) override;
  result<void*> window_impl() override;
  result<void*> widget_impl() override;
  result<void*> browser_controller_impl() override;
  noresult run_impl() override;
  noresult terminate_impl() override;
  noresult dispatch_impl(dispatch_fn_t f) override;
  noresult set_title_impl(const std::string& title) override;
  noresult set_size_impl(int width, int height, size_hint hint) override;
  noresult set_html_impl(const std::string& html) override;
  noresult eval_impl(const std::string& js) override;
  user_script add_user_script_impl(const std::string& js) override;
  void remove_all_user_scripts_impl(const std::list<user_script>& scripts) override;
  bool are_user_scripts_equal_impl(const user_script& a, const user_script& b) override;
  void run_event_loop_while(std::function<bool()> fn) override;
  bool reply_impl(const std::string& id, int status, const std::string& result) override;
  bool has_reply_channel(const std::string& id) const override;

 private:
  void embed(bool debug);
  // Lets go of the window and the browser (the destructor's work, also run
  // when construction fails half-way).
  void release();
  void map_window();
  // Lets every kept reply go (their calls fall back to scripts).
  void drop_replies();

  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  GtkWidget* m_window = nullptr;  // owned: destroyed with the engine
  GtkWidget* m_box = nullptr;     // owned by the window
  WebKitWebView* m_webview = nullptr;  // owned by the box
  velmor::GRef<WebKitUserContentManager> m_manager;
  message_observer m_observer;

  struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
  };
  using ReplyRef = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;
  // The replies of calls that wait for the backend, by call id, oldest
  // first (a page may reuse an id). Only the current document's: a
  // navigation drops them.
  std::unordered_map<std::string, std::deque<ReplyRef>> m_replies;
  std::size_t m_kept = 0;  // replies in m_replies
  // Beyond this many unanswered calls the kept replies are let go: their
  // calls are then settled by script, as without a reply channel, and a
  // page cannot pin the launcher's memory with calls nobody answers.
  static constexpr std::size_t kMaxKeptReplies = 16384;
  // The reply of the message being handled, while its binding runs.
  WebKitScriptMessageReply* m_incoming = nullptr;
  // Where reply values are made.
  velmor::GRef<JSCContext> m_js_context;
  GdkGeometry m_geometry{};
  GdkWindowHints m_geometry_mask = GdkWindowHints(0);
  bool m_window_shown = false;
  bool m_cloaked = false;
  bool m_shown_while_cloaked = false;
  bool m_quit_requested = false;
};

}  // namespace webview::detail
