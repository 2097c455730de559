/*
 * Keeps the functions to call when the screens change, and decides from the portal's number or a
 * theme's name whether the desktop is dark.
 */
#include "system/host_events.h"

#include <vector>

namespace velmor {

namespace {

std::vector<ScreensListener>& screens_listeners() {
  // Built on first use, so registration does not depend on the order in which globals are
  // initialised.
  static std::vector<ScreensListener> fns;
  return fns;
}

}  // namespace

void add_screens_listener(ScreensListener fn) {
  if (fn) screens_listeners().push_back(fn);
}

void notify_screens_listeners() {
  for (ScreensListener fn : screens_listeners()) fn();
}

std::optional<bool> dark_of_color_scheme(std::uint32_t scheme) {
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

bool theme_name_is_dark(std::string_view name) {
  // Leaves room for a separator and four letters: "Adwaita-dark" has 12 characters with the dash
  // at 7, and 7 + 5 just fits.
  for (std::size_t i = 0; i + 5 <= name.size(); ++i) {
    if (name[i] != '-' && name[i] != ':') continue;
    std::string_view word = name.substr(i + 1, 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(word[0]) == 'd' && lower(word[1]) == 'a' && lower(word[2]) == 'r' && lower(word[3]) == 'k') return true;
  }
  return false;
}

}  // namespace velmor
