#include <string>

#include "launcher/page_bridge.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"

namespace velmor {

namespace {

WindowScriptRunner g_window_runner = nullptr;

// The call builder: runs as a dispatched task for every __invoke message.
void build_call(std::string id, std::string params, void*) {
  std::optional<std::string> line = main_call_event(id, params, recent_messages());
  if (!line) return;
  debug_log("launcher: %s\n", line->c_str());
  send_event(*line);
}

}  // namespace

void set_window_script_runner(WindowScriptRunner runner) { g_window_runner = runner; }

void bind_page_calls(Engine* engine) {
  engine->set_message_observer(
      [](const std::string& text, const std::string& source_url, const webview::detail::message_call* call) {
        bool awaited = call && call->method == "__invoke";
        recent_messages().record(text, source_url, awaited ? &call->id : nullptr);
      });
  engine->bind("__invoke", &build_call, nullptr);
}

void settle(Engine* engine, std::string_view id, int status, std::string_view result) {
  SettleTarget target = settle_target(id);
  switch (target.kind) {
    case SettleKind::query:
      send_event({"GOT ", target.name, " ", result});
      return;
    case SettleKind::window:
      if (g_window_runner) g_window_runner(target.name, window_resolve_script(target.number, status == 0, result));
      return;
    case SettleKind::main:
      if (engine) engine->resolve(std::string(id), status == 0 ? 0 : 1, std::string(result));
      return;
    case SettleKind::none:
      return;
  }
}

void on_ret(Engine* engine, Command& record) { settle(engine, record.id, record.num1, record.text); }

}  // namespace velmor
