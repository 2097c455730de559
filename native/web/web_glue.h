// The pieces of web content that attach to each browser, and what they
// share. Glue: WebKit. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace velmor {

// The window id a browser was attached under ("main", a registry key);
// empty for a browser never attached.
std::string view_window_id(WebKitWebView* view);

// Hands a URI to the desktop's default handler (the system's browser for
// web addresses).
void open_with_desktop(std::string_view uri);

void attach_navigation(WebKitWebView* view);
// The popup-features script goes into the content manager.
void attach_popups(WebKitWebView* view, WebKitUserContentManager* manager);
void attach_script_dialogs(WebKitWebView* view);
// The share scheme and the web-process extension that leads to it; before
// the first browser starts.
void register_share_files();
// Downloads belong to the shared web context: attached once for all.
void attach_downloads();
// The drop script goes into the content manager at document start.
void attach_drops(WebKitWebView* view, WebKitUserContentManager* manager);

}  // namespace velmor
