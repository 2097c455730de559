// The engine's document-start scripts: the post function and the page side
// of the bindings (window.__webview__).
//
// Pure: no GTK, GLib or X11 here.
#pragma once

#include <string_view>

namespace webview::detail {

// The private script world that alone can reach the launcher's message
// handler, and the script it runs in the top frame: it forwards what the
// page's window.__velmorPost hands it. Frames other than the top one have
// no way to post.
extern const std::string_view bridge_world;
extern const std::string_view bridge_script;
// Defines window.__velmorPost for the page's own scripts.
extern const std::string_view post_script;
// Defines window.__webview__: post, call, onReply, onBind, onUnbind.
extern const std::string_view init_script;

}  // namespace webview::detail
