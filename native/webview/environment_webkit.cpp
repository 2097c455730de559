/*
 * Sets up what browsers share: one web context with its profile folder, the message bridge between
 * page and launcher, and the way scripts are run. The first new_web_view builds the context, and
 * later views reuse it, so they see the same cookies and site data. add_message_bridge works on a
 * content manager rather than on a view.
 */
#include <glib/gstdio.h>

#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "webview/detail/backends/webkit_environment.hh"
#include "webview/detail/engine_scripts.hh"
#include "webview/detail/environment.hh"

namespace webview::detail {

std::string available_runtime_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// Compared as numbers, not as text, so 2.9 sorts below 2.40.
bool runtime_available() { return parse_version(available_runtime_version()) >= kMinimumRuntime; }

// Without a set data_dir the folder is named after the running executable: one called notes gets a
// notes folder under the user's data directory. Renaming the executable therefore starts a new
// profile.
std::string user_data_folder() {
  const velmor::Settings& s = velmor::settings();
  if (s.data_dir) {
    g_mkdir_with_parents(s.data_dir->c_str(), 0700);
    return *s.data_dir;
  }
  // Null when the link cannot be read; the fixed name below then stands in.
  velmor::GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  velmor::GCharPtr name(g_path_get_basename(exe ? exe.get() : "velmor-launcher"));
  velmor::GCharPtr path(g_build_filename(g_get_user_data_dir(), name.get(), nullptr));
  return path.get();
}

WebKitWebContext* shared_web_context() {
  // Built once, on the first call, so the profile folder is settled then and a later change of
  // data_dir has no effect on it.
  static const velmor::GRef<WebKitWebContext> context = [] {
    std::string folder = user_data_folder();
    velmor::GCharPtr cache(g_build_filename(folder.c_str(), "cache", nullptr));
    velmor::GRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", folder.c_str(), "base-cache-directory", cache.get(), nullptr));
    velmor::GRef<WebKitWebContext> ctx(webkit_web_context_new_with_website_data_manager(data.get()));
    // Cookies live in the profile like the rest of the site data, so a
    // second run of the application still has them.
    velmor::GCharPtr cookies(g_build_filename(folder.c_str(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                 cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return ctx;
  }();
  return context.get();
}

namespace {

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Pages may read the clipboard; every other request takes WebKit's
  // default answer.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  // FALSE leaves the signal unhandled, which is what lets WebKit's own handler decide.
  return FALSE;
}

}  // namespace

WebKitWebView* new_web_view(WebKitUserContentManager* manager) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(),
                                            "user-content-manager", manager, nullptr));
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  return view;
}

// The handler and the bridge script must name the same script world, since a handler is visible
// only in the world it was registered for. False means the name could not be registered, and no
// script is added.
bool add_message_bridge(WebKitUserContentManager* manager, bool with_reply) {
  const std::string world(bridge_world);
  const bool registered =
      with_reply ? webkit_user_content_manager_register_script_message_handler_with_reply(manager, "velmor", world.c_str())
                 : webkit_user_content_manager_register_script_message_handler_in_world(manager, "velmor", world.c_str());
  if (!registered) return false;
  // Never removed or replaced, so it stays out of the engine's script list.
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> bridge(
      webkit_user_script_new_for_world(std::string(bridge_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr),
      &webkit_user_script_unref);
  webkit_user_content_manager_add_script(manager, bridge.get());
  return true;
}

// Takes away the handler only; the bridge script stays in the manager.
void remove_message_bridge(WebKitUserContentManager* manager) {
  webkit_user_content_manager_unregister_script_message_handler_in_world(manager, "velmor",
                                                                         std::string(bridge_world).c_str());
}

void apply_browser_settings(WebKitWebView* view) {
  const velmor::Settings& s = velmor::settings();
  WebKitSettings* ws = webkit_web_view_get_settings(view);
  // Invalid bytes are replaced first, because GLib strings must be UTF-8.
  if (s.user_agent) webkit_settings_set_user_agent(ws, velmor::utf8_replace_invalid(*s.user_agent).c_str());
  webkit_settings_set_enable_developer_extras(ws, s.debug);
  // VELMOR_BROWSERACCEL has nothing to switch here: WebKitGTK binds none of
  // a browser's own shortcuts (reload, history, zoom) by itself.
}

namespace {

// Debug logging only: a script that threw is named with the command that
// ran it (or its own first bytes).
void on_script_done(GObject* view, GAsyncResult* res, gpointer data) {
  // Takes over the string run_script released, so it is freed on each path out.
  std::unique_ptr<std::string> line(static_cast<std::string*>(data));
  GError* err = nullptr;
  // The finish call hands over a reference to the script's value, which nobody here needs.
  if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err)) g_object_unref(v);
  if (!err) return;
  velmor::debug_command(std::string("the script threw: ") + err->message, *line);
  g_error_free(err);
}

}  // namespace

// Starts the script and returns without waiting for it. A null view, an empty script or one that
// is not UTF-8 does nothing.
void run_script(WebKitWebView* view, std::string_view script) {
  script = velmor::valid_utf8_or_empty(script);
  if (!view || script.empty()) return;
  GAsyncReadyCallback done = nullptr;
  std::unique_ptr<std::string> line;
  if (velmor::debug_log_enabled()) {
    std::string_view command = velmor::current_command();
    // Copied now, because by the time the script finishes another command may be running and the
    // script's text may be gone.
    line = std::make_unique<std::string>(command.empty() ? script.substr(0, 81) : command);
    done = &on_script_done;
  }
  // Without debug logging both the callback and its data are null, so nothing is left to free.
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, done, line.release());
}

}  // namespace webview::detail
