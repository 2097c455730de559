// The browser runtime's version and the minimum this launcher needs.
//
// Pure: no GTK, GLib or X11 here; backends/webkit_environment.hh has the
// WebKit side (the shared web context, the user-data folder).
#pragma once

#include <compare>
#include <string_view>

namespace webview::detail {

struct version_number {
  unsigned major = 0, minor = 0, build = 0, patch = 0;
  auto operator<=>(const version_number&) const = default;
};

// "2.50.6" -> {2, 50, 6, 0}: up to four dot-separated decimal components;
// a component that does not read, or is negative, counts as 0, and missing
// components are 0.
version_number parse_version(std::string_view text);

// The oldest WebKitGTK the engine runs on (script evaluation with a length,
// the clipboard permission request).
inline constexpr version_number kMinimumRuntime{2, 42, 0, 0};

}  // namespace webview::detail
