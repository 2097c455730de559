// The engine: one browser in one top-level window, with named bindings the
// page calls through window.__webview__, document-start user scripts,
// replies to the page, and the process-wide count of engine windows.
//
// Pure: no GTK, GLib or X11 here. The backend (backends/) implements the
// *_impl operations.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "webview/detail/errors.hh"
#include "webview/detail/user_script.hh"

namespace webview::detail {

enum class size_hint : int { none = 0, min = 1, max = 2, fixed = 3 };

// A page message that named a bound function.
struct message_call {
  std::string method;
  std::string id;
  std::string params;
};

class engine_base {
 public:
  // A binding's function: (request id, request text, user argument).
  using binding_t = std::function<void(std::string id, std::string req, void* arg)>;
  struct binding_ctx_t {
    binding_t callback;
    void* arg = nullptr;
  };
  using dispatch_fn_t = std::function<void()>;

  virtual ~engine_base() = default;
  engine_base(const engine_base&) = delete;
  engine_base& operator=(const engine_base&) = delete;

  noresult navigate(const std::string& url);
  // Adds a document-start script; the returned script stays owned here.
  user_script* add_user_script(const std::string& js);
  noresult init(const std::string& js);
  noresult eval(const std::string& js);
  noresult set_title(const std::string& title);
  noresult set_size(int width, int height, size_hint hint);
  noresult set_html(const std::string& html);
  noresult bind(const std::string& name, binding_t fn, void* arg);
  noresult resolve(const std::string& id, int status, const std::string& result);
  noresult dispatch(dispatch_fn_t f);
  noresult run();
  noresult terminate();

  // The top-level window, the widget that holds the browser, the browser.
  result<void*> window();
  result<void*> widget();
  result<void*> browser_controller();

  // The scripts that deliver bindings to a page, exposed for tests.
  static std::string bind_script(const std::map<std::string, binding_ctx_t>& bindings);
  static std::string on_bind_script(std::string_view name);
  static std::string on_reply_script(std::string_view id, int status, std::string_view result);
  // The same reply as the text the page's reply channel carries: the status
  // digit, 'j' and the id, a space and the result, or 'u' and the id when
  // the result is empty (the page gets undefined). A result that is not
  // UTF-8 goes as empty text, which does not parse, as in the script.
  static std::string reply_text(std::string_view id, int status, std::string_view result);

 protected:
  explicit engine_base(bool owns_window) : m_owns_window(owns_window) {}

  virtual noresult navigate_impl(const std::string& url) = 0;
  virtual result<void*> window_impl() = 0;
  virtual result<void*> widget_impl() = 0;
  virtual result<void*> browser_controller_impl() = 0;
  virtual noresult run_impl() = 0;
  virtual noresult terminate_impl() = 0;
  virtual noresult dispatch_impl(dispatch_fn_t f) = 0;
  virtual noresult set_title_impl(const std::string& title) = 0;
  virtual noresult set_size_impl(int width, int height, size_hint hint) = 0;
  virtual noresult set_html_impl(const std::string& html) = 0;
  virtual noresult eval_impl(const std::string& js) = 0;
  virtual user_script add_user_script_impl(const std::string& js) = 0;
  virtual void remove_all_user_scripts_impl(const std::list<user_script>& scripts) = 0;
  virtual bool are_user_scripts_equal_impl(const user_script& a, const user_script& b) = 0;
  virtual void run_event_loop_while(std::function<bool()> fn) = 0;

  user_script* replace_user_script(const user_script& old_script, const std::string& new_code);

  // A page message {"id":..,"method":..,"params":..}: the call it makes;
  // nullopt when "method" names no binding.
  std::optional<message_call> on_message(const std::string& msg);
  // Runs the bound function of a call at once, on the UI thread, so the
  // call leaves in the same turn of the loop that received it.
  void run_binding(message_call& call);

  // Settles a call through the page's own reply channel where the backend
  // has one for `id`; false sends the reply as a script instead.
  virtual bool reply_impl(const std::string& id, int status, const std::string& result);
  // Whether reply_impl would take a reply for `id`.
  virtual bool has_reply_channel(const std::string& id) const;

  void on_window_created();
  void on_window_destroyed(bool skip_termination = false);

  // Gives the window 640 by 480 when nobody has sized it by the time the
  // loop runs.
  void dispatch_size_default();
  // Runs the loop until every task queued before the call has run.
  void deplete_run_loop_event_queue();

  bool owns_window() const { return m_owns_window; }
  bool is_init_script_added() const { return m_is_init_script_added; }
  void set_init_script_added() { m_is_init_script_added = true; }

  static std::atomic_uint& window_ref_count();

 private:
  std::map<std::string, binding_ctx_t> m_bindings;
  user_script* m_bind_script = nullptr;
  // Replies settled since the last flush, as one script (UI thread).
  std::string m_reply_batch;
  void flush_replies();
  // A reply went through the reply channel since the last eval.
  bool m_answered_since_eval = false;
  std::list<user_script> m_user_scripts;
  bool m_is_init_script_added = false;
  bool m_is_size_set = false;
  bool m_owns_window = false;
};

}  // namespace webview::detail
