/*
 * Carries calls from the web page to the backend as command lines, and results back to whoever
 * asked. bind_page_calls records each observed message and binds build_call to __invoke;
 * build_call then sends, refuses or drops the call. An answer enters through on_ret and goes on to
 * settle, which picks the receiver from the id alone. The two window hooks are process-wide
 * pointers that stay null until their setters run.
 */
#include <string>
#include <utility>

#include "launcher/page_bridge.h"
#include "launcher/ret/rows.h"
#include "launcher/settings.h"
#include "launcher/transport.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"

namespace velmor {

namespace {

WindowScriptRunner g_window_runner = nullptr;
WindowSettler g_window_settler = nullptr;

// The call builder: runs for every __invoke message while the engine
// handles it, so the CALL leaves in the same turn of the loop.
void build_call(std::string id, std::string params, void* engine) {
  auto* e = static_cast<Engine*>(engine);
  MainCall call = main_call_event(id, params, recent_messages());
  switch (call.kind) {
    case MainCall::send:
      debug_log("launcher: %s\n", call.line.c_str());
      e->keep_reply(id);  // the RET goes back through the message's reply
      send_event(call.line);
      return;
    case MainCall::refused:
      debug_log("launcher: refused call %s: params not an array\n", id.c_str());
      // Nothing goes to the backend here: the kept reply is resolved at once with status 1.
      e->keep_reply(id);
      e->resolve(id, 1, std::string(kParamsNotAnArray));
      return;
    case MainCall::dropped:
      return;
  }
}

}  // namespace

void set_window_script_runner(WindowScriptRunner runner) { g_window_runner = runner; }
void set_window_settler(WindowSettler settler) { g_window_settler = settler; }

void bind_page_calls(Engine* engine) {
  engine->set_message_observer(
      [](std::string text, std::string source_url, const webview::detail::message_call* call) {
        // Only an __invoke message passes its id to the record; others are stored with a null id.
        // build_call hands the same record to main_call_event.
        bool awaited = call && call->method == "__invoke";
        recent_messages().record(std::move(text), std::move(source_url), awaited ? &call->id : nullptr);
      });
  engine->bind("__invoke", &build_call, engine);
}

void settle(Engine* engine, std::string_view id, int status, std::string_view result) {
  SettleTarget target = settle_target(id);
  switch (target.kind) {
    case SettleKind::query:
      send_event({"GOT ", target.name, " ", result});
      return;
    case SettleKind::window:
      // The settler wins when both hooks are set; with neither, the result is dropped.
      if (g_window_settler) {
        g_window_settler(target.name, target.number, status == 0, result);
      } else if (g_window_runner) {
        g_window_runner(target.name, window_resolve_script(target.number, status == 0, result));
      }
      return;
    case SettleKind::main:
      // Any non-zero status is passed on as 1, so 7 and 1 look the same.
      if (engine) engine->resolve(std::string(id), status == 0 ? 0 : 1, std::string(result));
      return;
    case SettleKind::none:
      return;
  }
}

void on_ret(Engine* engine, Command& record) {
  const auto& r = record.args<RetArgs>();
  // These checks only log; settle runs whatever they find.
  if (debug_log_enabled()) {
    SettleTarget target = settle_target(r.id);
    if (target.kind == SettleKind::none)
      debug_command("RET: not a call id (the call number is not a number)", current_command());
    else if (target.kind == SettleKind::main && !(engine && engine->awaits_reply(std::string(r.id))))
      debug_command("RET for no pending call", current_command());
  }
  settle(engine, r.id, r.status, r.result);
}

}  // namespace velmor
