#include "windows/window_commands.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/page_bridge.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "system/screens.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"
#include "windows/registry.h"
#include "windows/secondary_window.h"
#include "windows/window_commands/rows.h"
#include "windows/window_control.h"
#include "windows/winopen.h"

namespace velmor {

void on_eval(Engine*, Command& r) { run_script_in_window(r.target, std::string(r.args<EvalArgs>().script)); }

void on_title(Engine* engine, Command& r) {
  std::string_view title = r.args<TitleArgs>().title;
  if (is_main_id(r.target)) {
    if (engine) engine->set_title(std::string(title));
  } else if (WindowRecord* w = find_window(r.target)) {
    gtk_window_set_title(w->window, utf8_replace_invalid(title).c_str());
  }
}

void on_size(Engine* engine, Command& r) {
  // A page box larger than every screen together shows nothing more and
  // costs the web process a buffer that size.
  int width = r.args<SizeArgs>().width, height = r.args<SizeArgs>().height;
  clamp_page_size(width, height, virtual_screen(enumerate_screens()));
  // An ordered size may be below the window's minimum.
  suspend_min_size(window_handle(r.target));
  if (is_main_id(r.target)) {
    if (engine) engine->set_page_size(width, height);
  } else if (WindowRecord* w = find_window(r.target)) {
    webview::detail::set_page_box_size(w->window, w->box, w->view ? GTK_WIDGET(w->view) : nullptr, width, height);
  }
}

void on_winopen(Engine*, Command& r) {
  if (std::optional<WinOpenRequest> request = parse_winopen(r.fields)) open_secondary_window(*request);
}

void on_winclose(Engine*, Command& r) {
  // Closed as the window manager's close button would: the window goes on
  // a later turn of the loop, never inside a call of its own page.
  if (WindowRecord* w = find_window(r.args<WinCloseArgs>().id)) gtk_window_close(w->window);
}

namespace {

// A settle reaches only the registered secondary window of its id ("main"
// names none, and "*" only a window opened under that id), through the
// reply of the call's message. A number with no call waiting belongs to no
// call of the page shown now and is dropped.
void settle_in_window(std::string_view id, std::string_view number, bool ok, std::string_view result) {
  WindowRecord* w = find_window(id);
  if (!w || !w->js_context) {
    debug_command("RET: no window " + std::string(id) + " with a page", current_command());
    return;
  }
  auto it = w->replies.find(number);
  if (it == w->replies.end()) {
    debug_command("RET for no pending call", current_command());
    return;
  }
  ScriptReplyRef reply = std::move(it->second);
  w->replies.erase(it);
  // Text that is not UTF-8 reaches the page as a text that does not parse.
  std::string text = window_reply_text(number, ok, valid_utf8_or_empty(result));
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(text.data(), text.size()), &g_bytes_unref);
  GRef<JSCValue> value(jsc_value_new_string_from_bytes(w->js_context.get(), bytes.get()));
  webkit_script_message_reply_return_value(reply.get(), value.get());
}

}  // namespace

void register_window_commands() { set_window_settler(&settle_in_window); }

}  // namespace velmor
