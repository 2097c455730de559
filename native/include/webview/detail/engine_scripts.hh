// The engine's document-start scripts: the post function and the page side
// of the bindings (window.__webview__).
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string_view>

namespace webview::detail {

// Makes window.__velmorPost post to the launcher's message handler.
extern const std::string_view post_script;
// Defines window.__webview__: post, call, onReply, onBind, onUnbind.
extern const std::string_view init_script;

}  // namespace webview::detail
