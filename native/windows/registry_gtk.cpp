/*
 * Holds the one registry of secondary windows and routes lookups and scripts by id: main ids go to
 * the engine, others to a WindowRecord. A record's scripts run at once or queue on it until its
 * page is ready. Destroying a record takes its window with it.
 */
#include "windows/registry.h"

#include "launcher/dispatcher.h"
#include "launcher/text.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"
#include "webview/detail/backends/webkit_environment.hh"

namespace velmor {

WindowRecord::~WindowRecord() {
  // Handlers that carry this record hear nothing more, even from a page
  // that is calling while its window goes.
  if (view) g_signal_handlers_disconnect_by_data(view, this);
  if (manager) {
    g_signal_handlers_disconnect_by_data(manager.get(), this);
    webview::detail::remove_message_bridge(manager.get());
  }
  // Comes last because destroying the window also destroys the view packed inside it, which the
  // disconnect above needs alive.
  if (window) gtk_widget_destroy(GTK_WIDGET(window));
}

WindowRegistry& window_registry() {
  static WindowRegistry registry;
  return registry;
}

WindowRecord* find_window(std::string_view id) {
  if (is_main_id(id)) return nullptr;
  auto& registry = window_registry();
  // The map's std::less<> compares the string_view with the keys directly, so no std::string is
  // built for a lookup.
  auto it = registry.find(id);
  return it == registry.end() ? nullptr : it->second.get();
}

GtkWindow* window_handle(std::string_view id) {
  if (is_main_id(id)) {
    Engine* e = engine();
    return e ? e->gtk_window() : nullptr;
  }
  WindowRecord* r = find_window(id);
  return r ? r->window : nullptr;
}

WebKitWebView* window_view(std::string_view id) {
  if (is_main_id(id)) {
    Engine* e = engine();
    return e ? e->web_view() : nullptr;
  }
  WindowRecord* r = find_window(id);
  return r ? r->view : nullptr;
}

std::string window_id_of(GtkWindow* window) {
  if (!window) return {};
  if (Engine* e = engine(); e && e->gtk_window() == window) return "main";
  for (const auto& [id, record] : window_registry()) {
    if (record->window == window) return id;
  }
  return {};
}

void evaluate_script(WebKitWebView* view, std::string_view script) { webview::detail::run_script(view, script); }

void run_script_in_record(WindowRecord& record, std::string script) {
  if (record.view && record.page_ready) {
    evaluate_script(record.view, script);
  } else {
    record.pending_scripts.push_back(std::move(script));
  }
}

void run_script_in_window(std::string_view id, std::string script) {
  if (is_main_id(id) || id == "*") {
    // The script is not moved here, since for "*" the same text goes on to each record below.
    // Without an engine only the main window is skipped.
    if (Engine* e = engine()) e->eval(script);
    if (id != "*") return;
    for (auto& [_, record] : window_registry()) run_script_in_record(*record, script);
    return;
  }
  if (WindowRecord* r = find_window(id)) run_script_in_record(*r, std::move(script));
}

}  // namespace velmor
