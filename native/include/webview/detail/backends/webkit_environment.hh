// The browser environment every WebKit view of the process shares: one web
// context with one website data manager, kept in the user-data folder.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace webview::detail {

// The WebKitGTK library this process runs on, as "major.minor.micro".
std::string available_runtime_version();
// True when that library is at least kMinimumRuntime.
bool runtime_available();

// Where the browsers keep cookies, storage and caches: VELMOR_WEBVIEW2_DATA
// (created with its parents) or $XDG_DATA_HOME/<launcher file name>.
std::string user_data_folder();

// The process's web context, made on first use; it lives until exit.
WebKitWebContext* shared_web_context();

// A web view in the shared context with a user content manager of its own,
// allowed to read the clipboard like every browser of the launcher.
WebKitWebView* new_web_view(WebKitUserContentManager* manager);

// Gives a browser's content manager the launcher's message handler
// ("script-message-received::velmor"; connect to it first), reachable only
// from the top frame through window.__velmorPost. The post function itself
// (post_script) is added by the caller with the rest of its page scripts.
// `with_reply`: the handler answers each message instead
// ("script-message-with-reply-received::velmor"), and what it answers with
// reaches the page's window.__webview__.onReply.
bool add_message_bridge(WebKitUserContentManager* manager, bool with_reply = false);
void remove_message_bridge(WebKitUserContentManager* manager);

// The settings every browser window of the launcher gets from the start-up
// settings: the user agent (VELMOR_UA) and the developer tools
// (VELMOR_DEBUG). Applied again after set-up, as the user agent may be
// reset by then.
void apply_browser_settings(WebKitWebView* view);

// Runs a script in the view's page; text that is not UTF-8 runs as an empty
// script, which does nothing. Under debug logging a script that throws is
// reported on standard error with the command that ran it.
void run_script(WebKitWebView* view, std::string_view script);

}  // namespace webview::detail
