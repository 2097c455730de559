/*
 * Runs a page in a GTK window, either one it creates or one it is given, with a box that holds the
 * browser and anything placed beside it. A page message arrives in on_script_message, which runs
 * its binding; keep_reply can hold the message's reply object, and reply_impl later answers
 * through it. Kept replies belong to the current document and are dropped when a new one commits
 * or the web process ends. Once the window is destroyed the widget pointers are null, and the
 * methods check for that.
 */
#include "webview/detail/backends/gtk_webkit_engine.hh"

#include <algorithm>
#include <memory>
#include <utility>

#include "launcher/settings.h"
#include "launcher/text.h"
#include "launcher/ui_queue.h"
#include "webview/detail/engine_scripts.hh"
#include "webview/detail/backends/webkit_environment.hh"

namespace webview::detail {

namespace {

// The browser's handle of a registered script.
class webkit_user_script_impl final : public user_script::impl {
 public:
  // Takes over the caller's reference, which the destructor gives back; a copy would release it
  // twice.
  explicit webkit_user_script_impl(WebKitUserScript* s) : script_(s) {}
  ~webkit_user_script_impl() override {
    if (script_) webkit_user_script_unref(script_);
  }
  webkit_user_script_impl(const webkit_user_script_impl&) = delete;
  webkit_user_script_impl& operator=(const webkit_user_script_impl&) = delete;
  WebKitUserScript* get() const { return script_; }

 private:
  WebKitUserScript* script_;
};

// Null when the script has no handle of this engine's kind.
WebKitUserScript* script_handle(const user_script& s) {
  auto* impl = dynamic_cast<const webkit_user_script_impl*>(s.get_impl());
  return impl ? impl->get() : nullptr;
}

struct GBytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};

}  // namespace

// A null window makes the engine create and own one; otherwise the caller's window is borrowed,
// and neither destroyed nor counted here.
gtk_webkit_engine::gtk_webkit_engine(bool debug, void* window) : engine_base(window == nullptr) {
  if (!runtime_available()) throw exception(error_code::missing_dependency, "WebKitGTK is unavailable");
  if (owns_window()) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!m_window) throw exception(error_code::invalid_state, "Window is null");
    // A window that may turn transparent needs an alpha channel from the
    // start: the visual cannot change once the window is realized.
    if (velmor::env_exists("VELMOR_TRANSPARENT")) {
      // Without an RGBA visual the screen offers no alpha, and the window keeps its default
      // visual.
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window))) {
        gtk_widget_set_visual(m_window, rgba);
      }
    }
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    // Counted so that closing the last owned window can end the loop.
    on_window_created();
  } else {
    m_window = GTK_WIDGET(window);
  }
  try {
    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_box);
    gtk_widget_show(m_box);
    embed(debug);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the handlers, the
    // window and the count are undone here.
    release();
    throw;
  }
  dispatch_size_default();
}

gtk_webkit_engine::~gtk_webkit_engine() {
  release();
  // Turns the loop until a task posted now has run, which lets tasks already queued with this
  // engine's pointer, such as the default size, run while it still exists.
  if (owns_window()) deplete_run_loop_event_queue();
}

// Called by the destructor and after a failed construction, so each step must cope with parts that
// were never made or are already gone.
void gtk_webkit_engine::release() {
  drop_replies();
  if (m_manager) {
    g_signal_handlers_disconnect_by_data(m_manager.get(), this);
    remove_message_bridge(m_manager.get());
  }
  if (m_webview) g_signal_handlers_disconnect_by_data(m_webview, this);
  m_webview = nullptr;
  m_box = nullptr;
  // If the user closed the window, on_destroy has cleared m_window and lowered the count, so
  // neither happens twice.
  if (m_window && owns_window()) {
    // Disconnected first, or destroying the window would run on_destroy and lower the count a
    // second time. Passing true below lowers it without ending the loop.
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
    on_window_destroyed(true);
  }
  m_window = nullptr;
}

void gtk_webkit_engine::embed(bool debug) {
  m_manager = velmor::adopt(webkit_user_content_manager_new());
  // Connected before the handler name exists, so no message slips by.
  g_signal_connect(m_manager.get(), "script-message-with-reply-received::velmor", G_CALLBACK(on_script_message),
                   this);
  if (!add_message_bridge(m_manager.get(), true)) {
    throw exception(error_code::invalid_state, "Cannot register the page message handler");
  }
  m_webview = new_web_view(m_manager.get());
  g_signal_connect(m_webview, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(m_webview), debug);

  // Added before any bind script, which calls window.__webview__ at document start. Replacing a
  // bind script registers the whole list again in order, so these two stay ahead of it.
  add_user_script(std::string(post_script));
  add_user_script(std::string(init_script));
  // dispatch_size_default does nothing until this is set.
  set_init_script_added();

  gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_webview), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(m_webview));
  if (owns_window()) focus_page();
}

// The widgets are going away with the window. Clearing the pointers makes later calls do nothing
// or return invalid_state, and the base then ends the loop if this was the last window.
void gtk_webkit_engine::on_destroy(GtkWidget*, gpointer self) {
  auto* e = static_cast<gtk_webkit_engine*>(self);
  e->m_window = nullptr;
  e->m_box = nullptr;
  e->m_webview = nullptr;
  e->on_window_destroyed();
}

gboolean gtk_webkit_engine::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                              WebKitScriptMessageReply* reply, gpointer self) {
  auto* e = static_cast<gtk_webkit_engine*>(self);
  // Only text messages are page calls; anything else is not ours to read
  // (its reply goes back empty).
  if (!value || !jsc_value_is_string(value)) return TRUE;
  // Kept from the first text message on, because reply_impl needs a context to build its answer
  // in.
  if (!e->m_js_context) e->m_js_context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  // Read as bytes with a length, so a NUL inside the message does not cut it short.
  std::unique_ptr<GBytes, GBytesUnref> raw(jsc_value_to_string_as_bytes(value));
  std::string text;
  if (raw) {
    gsize n = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(raw.get(), &n));
    text = std::string(velmor::valid_utf8_or_empty(std::string_view(data ? data : "", n)));
  }
  const char* uri = e->m_webview ? webkit_web_view_get_uri(e->m_webview) : nullptr;
  std::string source = uri ? uri : "";
  std::optional<message_call> call = e->on_message(text);
  // Recorded before its binding runs: the call builder looks the message up.
  if (e->m_observer) e->m_observer(std::move(text), std::move(source), call ? &*call : nullptr);
  if (call) {
    // Lent to keep_reply only while the binding runs. The signal owns the reply, so the pointer
    // must not outlive this call.
    e->m_incoming = reply;
    e->run_binding(*call);
    e->m_incoming = nullptr;
  }
  return TRUE;
}

// Keeps the reply of the message being handled, to be answered under this id. Works only from
// within a binding, and once per message, since the pointer is cleared after use.
void gtk_webkit_engine::keep_reply(const std::string& id) {
  if (!m_incoming) return;
  // At the limit all the older replies go, not just the oldest. A later answer to one of those
  // calls finds no channel, and resolve sends it as a script.
  if (m_kept >= kMaxKeptReplies) drop_replies();
  // One id may hold several replies; reply_impl answers them oldest first.
  m_replies[id].emplace_back(webkit_script_message_reply_ref(m_incoming));
  ++m_kept;
  m_incoming = nullptr;
}

void gtk_webkit_engine::drop_replies() {
  m_replies.clear();
  m_kept = 0;
}

// Lets resolve flush batched replies before it answers through a channel, which keeps the order of
// settling.
bool gtk_webkit_engine::has_reply_channel(const std::string& id) const { return m_replies.count(id) != 0; }

// False tells resolve to send the answer as a script instead.
bool gtk_webkit_engine::reply_impl(const std::string& id, int status, const std::string& result) {
  auto found = m_replies.find(id);
  if (found == m_replies.end() || !m_js_context) return false;
  ReplyRef reply = std::move(found->second.front());
  found->second.pop_front();
  --m_kept;
  // No empty queue stays behind: has_reply_channel counts the entry alone, and front() above needs
  // an element.
  if (found->second.empty()) m_replies.erase(found);
  // Id 7 with status 0 and result 42 becomes "0j7 42"; with an empty result it is "0u7".
  const std::string text = reply_text(id, status, result);
  std::unique_ptr<GBytes, GBytesUnref> bytes(g_bytes_new(text.data(), text.size()));
  velmor::GRef<JSCValue> v(jsc_value_new_string_from_bytes(m_js_context.get(), bytes.get()));
  webkit_script_message_reply_return_value(reply.get(), v.get());
  return true;
}

void gtk_webkit_engine::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document: the calls of the old one can no longer be answered.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<gtk_webkit_engine*>(self)->drop_replies();
}

void gtk_webkit_engine::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  // The process that waited for the answers is gone.
  static_cast<gtk_webkit_engine*>(self)->drop_replies();
}

noresult gtk_webkit_engine::navigate_impl(const std::string& url) {
  // A URL that is not UTF-8 becomes empty and loads nothing, and the call still reports success.
  std::string_view u = velmor::valid_utf8_or_empty(url);
  if (m_webview && !u.empty()) webkit_web_view_load_uri(m_webview, std::string(u).c_str());
  return {};
}

result<void*> gtk_webkit_engine::window_impl() {
  if (!m_window) return error_info{error_code::invalid_state};
  return static_cast<void*>(m_window);
}

result<void*> gtk_webkit_engine::widget_impl() {
  if (!m_box) return error_info{error_code::invalid_state};
  return static_cast<void*>(m_box);
}

result<void*> gtk_webkit_engine::browser_controller_impl() {
  if (!m_webview) return error_info{error_code::invalid_state};
  return static_cast<void*>(m_webview);
}

noresult gtk_webkit_engine::run_impl() {
  // Skipped when terminate came first, since that quit had no loop to end.
  if (!m_quit_requested) gtk_main();
  return {};
}

noresult gtk_webkit_engine::terminate_impl() {
  // A quit asked for before the loop runs still ends it at once.
  m_quit_requested = true;
  // gtk_main_quit may be called only while a main loop runs.
  if (gtk_main_level() > 0) gtk_main_quit();
  return {};
}

noresult gtk_webkit_engine::dispatch_impl(dispatch_fn_t f) {
  velmor::ui_post(velmor::Task(std::move(f)));
  return {};
}

noresult gtk_webkit_engine::set_title_impl(const std::string& title) {
  if (m_window) gtk_window_set_title(GTK_WINDOW(m_window), std::string(velmor::valid_utf8_or_empty(title)).c_str());
  return {};
}

namespace {

// The height the box gives to everything but the page (the menu bar).
int chrome_height(GtkBox* box, GtkWidget* page) {
  int height = 0;
  velmor::GListRef children(gtk_container_get_children(GTK_CONTAINER(box)));
  for (GList* l = children.get(); l; l = l->next) {
    auto* child = static_cast<GtkWidget*>(l->data);
    // A hidden menu bar takes no room, so it must not add to the window's height.
    if (child == page || !gtk_widget_get_visible(child)) continue;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(child, &minimum, &natural);
    height += natural;
  }
  return height;
}

}  // namespace

// Sizes the window so that the page itself gets the asked size: 800 by 600 with a menu bar 30 high
// makes a window of 800 by 630. Values below 1 are raised to 1, as GTK refuses them.
void set_page_box_size(GtkWindow* window, GtkBox* box, GtkWidget* page, int width, int height) {
  if (!window || !box) return;
  gtk_window_resize(window, std::max(width, 1), std::max(height, 1) + chrome_height(box, page));
}

void gtk_webkit_engine::set_page_size(int width, int height) {
  if (m_window && m_box) set_page_box_size(GTK_WINDOW(m_window), GTK_BOX(m_box), GTK_WIDGET(m_webview), width, height);
}

// Sizes are the page's, so the height of the menu bar is added for the window. It is measured at
// the time of the call; limits set earlier are not adjusted when the bar changes.
noresult gtk_webkit_engine::set_size_impl(int width, int height, size_hint hint) {
  if (!m_window || !m_box) return error_info{error_code::invalid_state};
  GtkWindow* win = GTK_WINDOW(m_window);
  int chrome = chrome_height(GTK_BOX(m_box), GTK_WIDGET(m_webview));
  switch (hint) {
    case size_hint::min:
      m_geometry.min_width = width;
      m_geometry.min_height = height + chrome;
      // Added to the mask rather than assigned, so a maximum set earlier stays in force.
      m_geometry_mask = GdkWindowHints(m_geometry_mask | GDK_HINT_MIN_SIZE);
      gtk_window_set_resizable(win, TRUE);
      gtk_window_set_geometry_hints(win, nullptr, &m_geometry, m_geometry_mask);
      break;
    case size_hint::max:
      m_geometry.max_width = width;
      m_geometry.max_height = height + chrome;
      m_geometry_mask = GdkWindowHints(m_geometry_mask | GDK_HINT_MAX_SIZE);
      gtk_window_set_resizable(win, TRUE);
      gtk_window_set_geometry_hints(win, nullptr, &m_geometry, m_geometry_mask);
      break;
    case size_hint::fixed:
      // GTK sizes a window that is not resizable from what its content requests, so the page has
      // to request the size.
      gtk_window_set_resizable(win, FALSE);
      gtk_widget_set_size_request(GTK_WIDGET(m_webview), std::max(width, 1), std::max(height, 1));
      set_page_size(width, height);
      break;
    case size_hint::none:
      gtk_window_set_resizable(win, TRUE);
      // Clears the request a fixed size may have left, which would otherwise keep the window from
      // shrinking below it.
      gtk_widget_set_size_request(GTK_WIDGET(m_webview), -1, -1);
      set_page_size(width, height);
      break;
  }
  // The first size change shows the window.
  if (owns_window() && !m_window_shown) {
    m_window_shown = true;
    map_window();
    focus_page();
  }
  return {};
}

// While cloaked, a show is only remembered, and cloak(false) carries it out.
void gtk_webkit_engine::map_window() {
  if (!m_window) return;
  if (m_cloaked) {
    m_shown_while_cloaked = true;
    return;
  }
  gtk_widget_show(m_window);
}

void gtk_webkit_engine::cloak(bool on) {
  m_cloaked = on;
  if (!on && m_shown_while_cloaked) {
    m_shown_while_cloaked = false;
    map_window();
  }
}

void gtk_webkit_engine::show_window() {
  if (!m_window) return;
  map_window();
  // Presenting would show the window by itself and so undo the cloak.
  if (!m_cloaked) gtk_window_present(GTK_WINDOW(m_window));
  focus_page();
}

void gtk_webkit_engine::hide_window() {
  // Forgets a show made while cloaked, or lifting the cloak would bring the hidden window back.
  m_shown_while_cloaked = false;
  if (m_window) gtk_widget_hide(m_window);
}

void gtk_webkit_engine::focus_page() {
  if (m_webview) gtk_widget_grab_focus(GTK_WIDGET(m_webview));
}

noresult gtk_webkit_engine::set_html_impl(const std::string& html) {
  if (m_webview) webkit_web_view_load_html(m_webview, std::string(velmor::valid_utf8_or_empty(html)).c_str(), nullptr);
  return {};
}

noresult gtk_webkit_engine::eval_impl(const std::string& js) {
  run_script(m_webview, js);
  return {};
}

// The returned script keeps the text as given, which replace_user_script reads back to register it
// again.
user_script gtk_webkit_engine::add_user_script_impl(const std::string& js) {
  std::string code(velmor::valid_utf8_or_empty(js));
  auto impl = std::make_unique<webkit_user_script_impl>(
      webkit_user_script_new(code.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(m_manager.get(), impl->get());
  return user_script(js, std::move(impl));
}

// Removes the listed scripts one by one rather than clearing the manager, because the message
// bridge and the scripts of web content live there too and are not in this list.
void gtk_webkit_engine::remove_all_user_scripts_impl(const std::list<user_script>& scripts) {
  for (const user_script& s : scripts) {
    if (WebKitUserScript* handle = script_handle(s)) webkit_user_content_manager_remove_script(m_manager.get(), handle);
  }
}

// Compares handles, not text: two scripts with the same code are still different ones.
bool gtk_webkit_engine::are_user_scripts_equal_impl(const user_script& a, const user_script& b) {
  return script_handle(a) == script_handle(b);
}

// Each turn blocks until there is something to handle, so the condition must be changed by work
// that the loop itself runs.
void gtk_webkit_engine::run_event_loop_while(std::function<bool()> fn) {
  while (fn()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace webview::detail
