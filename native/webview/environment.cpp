/*
 * Parses dotted version text into four numbers.
 */
#include "webview/detail/environment.hh"

#include "launcher/text.h"

namespace webview::detail {

// "2.44.1" gives {2, 44, 1, 0}: parts left out or negative count as 0, and a fifth is ignored.
version_number parse_version(std::string_view text) {
  unsigned parts[4] = {0, 0, 0, 0};
  for (unsigned& part : parts) {
    std::size_t dot = text.find('.');
    int v = velmor::parse_int(text.substr(0, dot));
    part = v > 0 ? static_cast<unsigned>(v) : 0;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace webview::detail
