#include "webview/detail/engine_scripts.hh"

#include "page_scripts.h"

namespace webview::detail {

// The texts are kept as scripts in native/page/ and embedded at build time.
const std::string_view bridge_world = "velmor";
const std::string_view bridge_script = velmor::page::engine_bridge_js;
const std::string_view post_script = velmor::page::engine_post_js;
const std::string_view init_script = velmor::page::engine_init_js;

}  // namespace webview::detail
