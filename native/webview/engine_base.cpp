#include "webview/detail/engine_base.hh"

#include <memory>
#include <utility>

#include "launcher/json_read.h"
#include "launcher/text.h"
#include "webview/detail/json.hh"

namespace webview::detail {

noresult engine_base::navigate(const std::string& url) {
  return navigate_impl(url.empty() ? "about:blank" : url);
}

user_script* engine_base::add_user_script(const std::string& js) {
  return &m_user_scripts.emplace_back(add_user_script_impl(js));
}

noresult engine_base::init(const std::string& js) {
  add_user_script(js);
  return {};
}

noresult engine_base::eval(const std::string& js) {
  flush_replies();  // replies settled earlier reach the page first
  if (m_answered_since_eval) {
    // Answers sent through the reply channel have settled their promises,
    // but what the page chained on them runs when a script next finishes:
    // an empty one first, so that happens before this script, as it does
    // for answers sent as scripts.
    m_answered_since_eval = false;
    eval_impl("void 0");
  }
  return eval_impl(js);
}

void engine_base::flush_replies() {
  if (m_reply_batch.empty()) return;
  std::string js = std::move(m_reply_batch);
  m_reply_batch.clear();
  eval_impl(js);
}

noresult engine_base::set_title(const std::string& title) { return set_title_impl(title); }

noresult engine_base::set_size(int width, int height, size_hint hint) {
  auto r = set_size_impl(width, height, hint);
  m_is_size_set = true;
  return r;
}

noresult engine_base::set_html(const std::string& html) { return set_html_impl(html); }

noresult engine_base::bind(const std::string& name, binding_t fn, void* arg) {
  if (m_bindings.count(name)) return error_info{error_code::duplicate};
  m_bindings.emplace(name, binding_ctx_t{std::move(fn), arg});
  std::string script = bind_script(m_bindings);
  m_bind_script = m_bind_script ? replace_user_script(*m_bind_script, script) : add_user_script(script);
  // Pages already loaded learn of the binding now; later ones through the
  // bind script.
  eval(on_bind_script(name));
  return {};
}

noresult engine_base::resolve(const std::string& id, int status, const std::string& result) {
  // An id that is not UTF-8 names no call of the page (and would make the
  // whole batch evaluate as nothing).
  if (!velmor::is_valid_utf8(id)) return {};
  if (!m_reply_batch.empty()) {
    // Replies go out in the order they were settled.
    if (has_reply_channel(id)) flush_replies();
  }
  if (reply_impl(id, status, result)) {
    m_answered_since_eval = true;
    return {};
  }
  // Replies that arrive together go to the page as one script: one
  // evaluation instead of one per call. Each runs on its own, so a reply the
  // page cannot take affects no other.
  std::string js = on_reply_script(id, status, result);
  bool first = m_reply_batch.empty();
  m_reply_batch += "try{";
  m_reply_batch += js;
  m_reply_batch += "}catch(e){}\n";
  if (first) return dispatch([this] { flush_replies(); });
  return {};
}

bool engine_base::reply_impl(const std::string&, int, const std::string&) { return false; }
bool engine_base::has_reply_channel(const std::string&) const { return false; }

noresult engine_base::dispatch(dispatch_fn_t f) { return dispatch_impl(std::move(f)); }
noresult engine_base::run() { return run_impl(); }
noresult engine_base::terminate() { return terminate_impl(); }
result<void*> engine_base::window() { return window_impl(); }
result<void*> engine_base::widget() { return widget_impl(); }
result<void*> engine_base::browser_controller() { return browser_controller_impl(); }

std::string engine_base::bind_script(const std::map<std::string, binding_ctx_t>& bindings) {
  std::string names;
  for (const auto& [name, ctx] : bindings) {
    if (!names.empty()) names.push_back(',');
    names += json_escape(name);
  }
  return "(function() {\n  'use strict';\n  var methods = [" + names +
         "];\n  methods.forEach(function(name) {\n    window.__webview__.onBind(name);\n  });\n})()";
}

std::string engine_base::on_bind_script(std::string_view name) {
  return "if (window.__webview__) {\nwindow.__webview__.onBind(" + json_escape(name) + ")\n}";
}

std::string engine_base::reply_text(std::string_view id, int status, std::string_view result) {
  std::string out;
  out.reserve(id.size() + result.size() + 3);
  out += status == 0 ? '0' : '1';
  out += result.empty() ? 'u' : 'j';
  out += id;
  if (!result.empty()) {
    out += ' ';
    if (velmor::is_valid_utf8_fast(result)) out += result;
  }
  return out;
}

std::string engine_base::on_reply_script(std::string_view id, int status, std::string_view result) {
  // A result that is not UTF-8 is no JSON either: it goes as the empty
  // string, which JSON.parse refuses, so the page rejects the call as for any
  // other result that does not parse rather than waiting for ever.
  std::string text = result.empty()                   ? std::string("undefined")
                     : !velmor::is_valid_utf8_fast(result) ? std::string("\"\"")
                                                      : json_escape(result);
  return "window.__webview__.onReply(" + json_escape(id) + ", " + std::to_string(status) + ", " + text + ")";
}

user_script* engine_base::replace_user_script(const user_script& old_script, const std::string& new_code) {
  remove_all_user_scripts_impl(m_user_scripts);
  user_script* replaced = nullptr;
  for (auto& script : m_user_scripts) {
    bool is_old = !replaced && are_user_scripts_equal_impl(script, old_script);
    std::string code = is_old ? new_code : script.get_code();
    script = add_user_script_impl(code);
    if (is_old) replaced = &script;
  }
  return replaced;
}

std::optional<message_call> engine_base::on_message(const std::string& msg) {
  std::vector<std::string> m = json_parse_members(msg, {"method", "id", "params"});  // one reading
  if (m_bindings.find(m[0]) == m_bindings.end()) return std::nullopt;
  return message_call{std::move(m[0]), std::move(m[1]), std::move(m[2])};
}

void engine_base::run_binding(message_call& call) {
  auto found = m_bindings.find(call.method);
  if (found == m_bindings.end()) return;
  const binding_ctx_t& ctx = found->second;
  ctx.callback(call.id, std::move(call.params), ctx.arg);
}

void engine_base::on_window_created() { ++window_ref_count(); }

void engine_base::on_window_destroyed(bool skip_termination) {
  auto& count = window_ref_count();
  bool last = count.load() == 0 || count.fetch_sub(1) == 1;
  if (last && !skip_termination) terminate();
}

void engine_base::dispatch_size_default() {
  if (!owns_window() || !m_is_init_script_added) return;
  dispatch([this] {
    if (!m_is_size_set) set_size(640, 480, size_hint::none);
  });
}

void engine_base::deplete_run_loop_event_queue() {
  auto done = std::make_shared<bool>(false);
  dispatch([done] { *done = true; });
  run_event_loop_while([done] { return !*done; });
}

std::atomic_uint& engine_base::window_ref_count() {
  static std::atomic_uint count{0};
  return count;
}

}  // namespace webview::detail
