// The window registry: every secondary window by id, in byte order of the
// ids; the main window is never in it. Also the lookups every subsystem uses
// to reach a window by id, and running a script in a window by id.
//
// Glue: the records hold GTK and WebKit objects. UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/gobject_ptr.h"
#include "windows/window_id.h"

namespace velmor {

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using ScriptReplyRef = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

struct WindowRecord {
  WindowRecord() = default;
  WindowRecord(const WindowRecord&) = delete;
  WindowRecord& operator=(const WindowRecord&) = delete;
  // Destroys the window unless it is already gone (window set to null).
  ~WindowRecord();

  std::string id;
  GtkWindow* window = nullptr;         // owned: destroyed when the record goes
  GtkBox* box = nullptr;               // vertical box: menu bar slot above, page below
  WebKitWebView* view = nullptr;       // null until its browser exists
  GRef<WebKitUserContentManager> manager;
  bool transparent = false;
  bool frameless = false;
  int min_width = 0, min_height = 0;   // points, 0: none (WINOP minsize)
  std::string start_url;
  std::vector<std::string> pending_scripts;  // scripts sent before the browser existed
  // The start page's document exists. Scripts sent before it wait in
  // pending_scripts, so they reach the page instead of the empty document
  // a new browser starts with.
  bool page_ready = false;
  bool menu_bar_shown = true;          // CHROME menu-bar field
  // The page calls waiting for their RET, by call number, oldest first:
  // each is answered through its message's reply. Only the current
  // document's; a new one drops them.
  std::multimap<std::string, ScriptReplyRef, std::less<>> replies;
  GRef<JSCContext> js_context;         // where reply values are made
};

using WindowRegistry = std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>>;
WindowRegistry& window_registry();

// The record of a secondary window; null for the main window's ids and
// unknown ids.
WindowRecord* find_window(std::string_view id);

// The GtkWindow of an id: the main window for "" and "main" (null in
// no-main-window mode), a registered window's, else null.
GtkWindow* window_handle(std::string_view id);
// The web view of an id (null while a secondary window has no browser).
WebKitWebView* window_view(std::string_view id);
// "main" for the main window, the registry key of a secondary window, else
// the empty text.
std::string window_id_of(GtkWindow* window);

// Runs a script in a window: at once when its page is ready, else kept in
// the window's pending scripts; an unknown id drops it. "*" is the main window
// and then every secondary window in registry order.
void run_script_in_window(std::string_view id, std::string script);

// The same for one secondary window's record.
void run_script_in_record(WindowRecord& record, std::string script);

// Evaluates a script in a browser with no completion handler; text that is
// not UTF-8 runs as nothing.
void evaluate_script(WebKitWebView* view, std::string_view script);

}  // namespace velmor
