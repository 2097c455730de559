/*
 * Gives each browser its web content: the window id it answers to, the handlers of the other web
 * pieces and scripts for document start. The id is stored on the browser object, so a handler that
 * holds only the view can look up its window.
 */
#include "web/web_content.h"

#include <gio/gio.h>

#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "web/web_glue.h"

namespace velmor {

namespace {
constexpr const char* kWindowIdKey = "velmor-window-id";
}

std::string view_window_id(WebKitWebView* view) {
  const auto* id = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kWindowIdKey)) : nullptr;
  return id ? id : "";
}

void open_with_desktop(std::string_view uri) {
  std::string u(uri);
  GErrorOut err;
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &err)) {
    std::fprintf(stderr, "launcher: cannot open %s: %s\n", u.c_str(), err.message());
  }
}

void add_document_start_script(WebKitUserContentManager* manager, std::string_view js) {
  std::string code(valid_utf8_or_empty(js));
  // The content manager takes its own reference when the script is added, so this one is released
  // on return.
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(code.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      &webkit_user_script_unref);
  webkit_user_content_manager_add_script(manager, script.get());
}

void register_web_commands() { register_share_files(); }

void attach_web_content(WebKitWebView* view, WebKitUserContentManager* manager, const std::string& window_id) {
  // Stored before the handlers attach. The browser owns the copy and frees it with itself.
  g_object_set_data_full(G_OBJECT(view), kWindowIdKey, g_strdup(window_id.c_str()), g_free);
  attach_navigation(view);
  attach_popups(view, manager);
  attach_script_dialogs(view);
  attach_downloads();
  attach_drops(view, manager);
}

}  // namespace velmor
