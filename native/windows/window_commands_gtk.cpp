#include "windows/window_commands.h"

#include <gtk/gtk.h>

#include <string>

#include "launcher/dispatcher.h"
#include "launcher/page_bridge.h"
#include "launcher/text.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"
#include "windows/registry.h"

namespace velmor {

namespace {

void on_eval(Engine*, Command& r) { run_script_in_window(r.target, std::string(r.text)); }

void on_title(Engine* engine, Command& r) {
  if (is_main_id(r.target)) {
    if (engine) engine->set_title(std::string(r.text));
  } else if (WindowRecord* w = find_window(r.target)) {
    gtk_window_set_title(w->window, utf8_replace_invalid(r.text).c_str());
  }
}

void on_size(Engine* engine, Command& r) {
  if (is_main_id(r.target)) {
    if (engine) engine->set_page_size(r.num1, r.num2);
  }
}

void on_winclose(Engine*, Command& r) {
  // Closed as the window manager's close button would: the window goes on
  // a later turn of the loop, never inside a call of its own page.
  if (WindowRecord* w = find_window(r.id)) gtk_window_close(w->window);
}

// A settle reaches only a registered secondary window: "main" and "*" are
// no window there.
void run_in_secondary(std::string_view id, std::string script) {
  if (WindowRecord* w = find_window(id); w && id != "*") run_script_in_record(*w, std::move(script));
}

}  // namespace

void register_window_commands() {
  set_handler(Cmd::eval, &on_eval);
  set_handler(Cmd::title, &on_title);
  set_handler(Cmd::size, &on_size);
  set_handler(Cmd::winclose, &on_winclose);
  set_window_script_runner(&run_in_secondary);
}

}  // namespace velmor
